#include "RecordInsert.h"

#include <sqlite3.h>

RecordInsert::RecordInsert(sqlite3 *db)
    : db_(db),
      insert_(db,
              "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") VALUES (?1, ?2, ?3, ?4)")
{
}

qint64 RecordInsert::add(const std::array<QString, AddressRecord::FieldCount> &fields)
{
    insert_.restart();
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        insert_.bind(i + 1, fields[i]);
    insert_.run();
    return sqlite3_last_insert_rowid(db_);
}
