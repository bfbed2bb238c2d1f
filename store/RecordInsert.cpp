// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordInsert.h"

#include "Database.h"
#include "NameKey.h"

#include <sqlite3.h>

namespace {

// A book of the first version that could not be brought up to date has neither the key column
// nor the UID column; one that could not be given UIDs has only the key.
const char *insertSql(bool withKey, bool withUid)
{
    if (withKey && withUid)
        return "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave, UID) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    if (withKey)
        return "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave) "
               "VALUES (?1, ?2, ?3, ?4, ?5)";
    return "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") VALUES (?1, ?2, ?3, ?4)";
}

} // namespace

RecordInsert::RecordInsert(Database &database, bool withKey)
    : db_(database.handle()), withKey_(withKey), identity_(database),
      insert_(db_, insertSql(withKey, withKey && identity_.hasUidColumn()))
{
}

qint64 RecordInsert::add(const std::array<QString, AddressRecord::FieldCount> &fields)
{
    return add(fields, withKey_ ? NameKey::fold(fields[0]) : QString());
}

qint64 RecordInsert::add(const std::array<QString, AddressRecord::FieldCount> &fields,
                         const QString &foldedName, const QString &broughtUid)
{
    insert_->restart();
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        insert_->bind(i + 1, fields[i]);
    lastUid_.clear();
    if (withKey_) {
        insert_->bind(5, foldedName);
        if (identity_.hasUidColumn()) {
            lastUid_ = identity_.uidForNewRecord(broughtUid);
            insert_->bind(6, lastUid_);
        }
    }
    insert_->run();
    return sqlite3_last_insert_rowid(db_);
}
