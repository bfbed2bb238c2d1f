// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/TableScan.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <array>
#include <vector>

class Database;

// The records of the address book as a duplicate check compares them: one 128-bit digest of
// the four compared forms per record, in a hash table in memory (16 bytes a record, about 32 MB
// for a million): one probe tells whether a record is new, whatever the size of the book, with
// no index written beside the book's own. The book's file is not changed by it.
class DuplicateKeys
{
public:
    // Takes in the rows already in table Rubrica, once.
    explicit DuplicateKeys(Database &db);

    // Adds the record's digest; false when an equal record was there already. The fields in
    // UTF-8, the name folded by foldedName().
    bool addIfNew(const TableScan::Fields &fields, const QByteArray &foldedName);
    // NameKey::foldUtf8 of the name, as the store keeps it beside Nome; kept for names that
    // repeat.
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
    // False when the digest was there already.
    bool insert(Digest digest);

    std::vector<Digest> slots_;
    QByteArray key_;
    qsizetype used_ = 0;
    // Names repeat (thousands of "Giuseppe Rossi" in a large book), and folding one is the
    // dearest part of a key.
    QHash<QByteArray, QByteArray> nameKeys_;
};
