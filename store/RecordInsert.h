#pragma once

#include "AddressRecord.h"
#include "LazyStatement.h"

#include <QByteArrayView>

class Database;
struct sqlite3;

// The one way a new row enters table Rubrica, for every writer: AddNew in the window, imports
// and conversions. Nome is written as given, with its folded key beside it where the book has
// the key column. Prepared on first use, run for each row.
class RecordInsert
{
public:
    RecordInsert(sqlite3 *db, bool withKey);
    RecordInsert(Database &database, bool withKey);

    // Writes the four fields (Nome, Indirizzo, Telefono, e-Mail) and returns the new rowid.
    qint64 add(const std::array<QString, AddressRecord::FieldCount> &fields);
    // The same from UTF-8, with NameKey::foldUtf8 of Nome already at hand, as an import has
    // it for its duplicate check.
    qint64 add(const std::array<QByteArrayView, AddressRecord::FieldCount> &fields,
               QByteArrayView foldedName);

private:
    sqlite3 *db_;
    bool withKey_;
    LazyStatement insert_;
};
