// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"

#include <QByteArrayView>
#include <array>
#include <functional>

class Database;

// Every record of table Rubrica in the table's own order, its four fields as the UTF-8 that
// SQLite holds (NULL as empty), for bulk work that compares them all, such as an import's
// duplicate check. One pass over the table; nothing is kept.
class TableScan
{
public:
    using Fields = std::array<QByteArrayView, AddressRecord::FieldCount>;

    // The views last only for the call. Throws StoreError.
    static void each(Database &database, const std::function<void(const Fields &)> &record);
};
