// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>
#include <memory>

struct sqlite3_value;

// One row of table Rubrica as the store holds it: its place in the walk order (the walk key and
// the rowid that breaks ties) and its four text fields.
struct AddressRecord
{
    static constexpr int FieldCount = 4;
    static inline const std::array<QString, FieldCount> FieldNames = {
        QStringLiteral("Nome"), QStringLiteral("Indirizzo"), QStringLiteral("Telefono"),
        QStringLiteral("e-Mail")};

    // The position of a field name in FieldNames, or -1.
    static int fieldIndex(const QString &dataField);
    // True for a name that would show as empty: nothing but spaces, control characters (NUL
    // among them) and invisible format characters. Such a name is refused like an empty one.
    static bool nameShowsEmpty(const QString &name);

    qint64 rowid = 0;
    std::array<QString, FieldCount> fields;

    // The record's walk key exactly as the file holds it (its type and bytes), so that a step
    // from this record finds its place again even where the text shown differs from what is
    // stored (numbers, binary data, bytes that are not UTF-8 in a foreign file).
    std::shared_ptr<sqlite3_value> walkKey;
};
