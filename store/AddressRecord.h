#pragma once

#include <QString>
#include <array>

// One row of table Rubrica as the store holds it: its place in the walk order (the Nome key and
// the rowid that breaks ties) and its four text fields.
struct AddressRecord
{
    static constexpr int FieldCount = 4;
    static inline const std::array<QString, FieldCount> FieldNames = {
        QStringLiteral("Nome"), QStringLiteral("Indirizzo"), QStringLiteral("Telefono"),
        QStringLiteral("e-Mail")};

    // The position of a field name in FieldNames, or -1.
    static int fieldIndex(const QString &dataField);

    qint64 rowid = 0;
    std::array<QString, FieldCount> fields;

    const QString &nome() const { return fields[0]; }
};
