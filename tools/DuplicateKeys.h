// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/SameNameRows.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <string>
#include <vector>

class Database;

// Tells whether a record is one the book or the import already has, as people mean "the same".
// Each record's 128-bit digest of the four compared forms goes into a hash table in memory (16
// bytes a record): one probe tells whether a record is new. The rows already in the book join
// it a name at a time, through the key index, the first time the import brings that name:
// nothing reads the whole table, and a book empty at the start is never looked up. The book's
// file is not changed by it.
class DuplicateKeys
{
public:
    using Fields = SameNameRows::Fields;

    // Reads no record; only whether the book has any.
    explicit DuplicateKeys(Database &db);

    // Adds the record's digest; false when an equal record was there already. The fields in
    // UTF-8, the name folded by foldedName().
    bool addIfNew(const Fields &fields, const QByteArray &foldedName);
    // NameKey::foldUtf8 of the name, as the store keeps it beside Nome; kept for names that
    // repeat. Valid until the next call.
    const QByteArray &foldedName(const QByteArray &nome);

    // The compared forms: what people mean by "the same".
    static QString phoneKey(const QString &telefono);
    static QString textKey(const QString &text);
    // The same forms from and to UTF-8; plain ASCII is handled byte by byte.
    static QByteArray phoneKeyUtf8(QByteArrayView telefono);
    static QByteArray textKeyUtf8(QByteArrayView text);
    // An e-mail address compared without letter case.
    static QByteArray mailKeyUtf8(QByteArrayView email);

private:
    using Digest = std::array<quint64, 2>;
    // The compared forms of a record into key_; the name's into nameForm.
    void compareKey(const Fields &fields, const QByteArray &foldedName, QByteArray &nameForm);
    // The rows of the book whose name compares as this one, the first time it is asked.
    void takeInRowsNamed(const QByteArray &nameForm);
    // False when the digest was there already.
    bool insert(Digest digest);

    SameNameRows sameName_;
    bool bookWasEmpty_;
    std::vector<Digest> slots_;
    std::string key_;
    QByteArray nameForm_;
    QByteArray rowNameForm_;
    qsizetype used_ = 0;
    // Names repeat (thousands of "Giuseppe Rossi" in a large book), and folding one is the
    // dearest part of a key.
    QHash<QByteArray, QByteArray> nameKeys_;
    QByteArray asciiName_;
};
