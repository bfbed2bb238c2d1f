#pragma once

#include "AddressRecord.h"
#include "Statement.h"

struct sqlite3;

// The one way a new row enters table Rubrica, for every writer: AddNew in the window, imports
// and conversions. Prepared once, run for each row.
class RecordInsert
{
public:
    explicit RecordInsert(sqlite3 *db);

    // Writes the four fields (Nome, Indirizzo, Telefono, e-Mail) and returns the new rowid.
    qint64 add(const std::array<QString, AddressRecord::FieldCount> &fields);

private:
    sqlite3 *db_;
    Statement insert_;
};
