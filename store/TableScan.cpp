// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableScan.h"

#include "Database.h"
#include "Statement.h"

// Steps one query over every row of Rubrica, refilling a single Fields array from each row and
// passing it to the callback before the next step.
void TableScan::each(Database &database, const std::function<void(const Fields &)> &record)
{
    Statement rows(database.handle(), "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica");
    Fields fields;
    while (rows.step()) {
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            fields[i] = rows.utf8(i);
        record(fields);
    }
}
