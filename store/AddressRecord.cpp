// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressRecord.h"

#include <algorithm>

int AddressRecord::fieldIndex(const QString &dataField)
{
    // A linear, case-insensitive search: "NOME" and "nome" both give 0.
    for (int i = 0; i < FieldCount; ++i) {
        if (FieldNames[i].compare(dataField, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool AddressRecord::nameShowsEmpty(const QString &name)
{
    // all_of is true on an empty string, so an empty name also counts as showing empty.
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control ||
               c.category() == QChar::Other_Format;
    });
}
