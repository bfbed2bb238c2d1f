// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The form of a name that ordering, finding and duplicate checks compare: letters without case
// and accents, so "Èrcole", "ERCOLE" and "ercole" stand together. Nome itself is never changed;
// this key is only what names are compared by.
class NameKey
{
public:
    // Canonical decomposition with the combining marks dropped, full case folding (ß is "ss"),
    // and a vowel followed by an apostrophe at the end of a word read as that vowel accented
    // ("NICOLO'" is "nicolo"); an apostrophe inside a word ("D'Angelo") stays.
    static QString fold(const QString &name);
    // The same key from and to UTF-8, as SQLite holds text: a name of plain ASCII letters (most
    // names) is folded byte by byte, without a detour through UTF-16.
    static QByteArray foldUtf8(QByteArrayView name);
    // The same for a name of ASCII only, into the buffer given (its room kept from one name to
    // the next); false, and nothing written, for any other name.
    static bool foldAscii(QByteArrayView name, QByteArray &key);
};
