#include "RecordInsert.h"

#include "Database.h"
#include "NameKey.h"

#include <sqlite3.h>

namespace {

// A book of the first version that could not be brought up to date has no key column.
const char *insertSql(bool withKey)
{
    return withKey ? "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)"
                   : "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") "
                     "VALUES (?1, ?2, ?3, ?4)";
}

} // namespace

RecordInsert::RecordInsert(sqlite3 *db, bool withKey)
    : db_(db), withKey_(withKey), insert_(db, insertSql(withKey))
{
}

RecordInsert::RecordInsert(Database &database, bool withKey)
    : RecordInsert(database.handle(), withKey)
{
}

qint64 RecordInsert::add(const std::array<QString, AddressRecord::FieldCount> &fields)
{
    insert_->restart();
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        insert_->bind(i + 1, fields[i]);
    if (withKey_)
        insert_->bind(5, NameKey::fold(fields[0]));
    insert_->run();
    return sqlite3_last_insert_rowid(db_);
}

qint64 RecordInsert::add(const std::array<QByteArrayView, AddressRecord::FieldCount> &fields,
                         QByteArrayView foldedName)
{
    insert_->restart();
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        insert_->bindUtf8(i + 1, fields[i]);
    if (withKey_)
        insert_->bindUtf8(5, foldedName);
    insert_->run();
    return sqlite3_last_insert_rowid(db_);
}
