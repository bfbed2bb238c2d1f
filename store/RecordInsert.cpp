// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordInsert.h"

#include "Database.h"
#include "NameKey.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// A book of the first version that could not be brought up to date has neither the key column
// nor the UID column; one that could not be given UIDs has only the key.
// OR FAIL: a row refused by a constraint is refused before anything of it is written, and the
// caller's transaction drops the whole work, so SQLite need not copy every page the statement
// changes into a statement journal first, a cost that would double an import.
const char *insertSql(bool withKey, bool withUid)
{
    if (withKey && withUid)
        return "INSERT OR FAIL INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave, "
               "UID) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    if (withKey)
        return "INSERT OR FAIL INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", NomeChiave) "
               "VALUES (?1, ?2, ?3, ?4, ?5)";
    return "INSERT OR FAIL INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") "
           "VALUES (?1, ?2, ?3, ?4)";
}

// The insert up to its values, for bulk work.
QByteArray insertHead(bool withKey, bool withUid)
{
    const QByteArray sql = insertSql(withKey, withUid);
    return sql.left(sql.indexOf("VALUES") + 6);
}

} // namespace

RecordInsert::RecordInsert(Database &database, bool withKey)
    : db_(database.handle()), withKey_(withKey), identity_(database),
      withUid_(withKey && identity_.hasUidColumn()), insert_(db_, insertSql(withKey, withUid_)),
      batch_(db_, insertHead(withKey_, withUid_), columns())
{
}

int RecordInsert::columns() const
{
    return AddressRecord::FieldCount + (withKey_ ? 1 : 0) + (withUid_ ? 1 : 0);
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
    if (withKey_)
        insert_->bind(5, foldedName);
    if (withUid_) {
        lastUid_ = uidFor(broughtUid);
        insert_->bind(6, lastUid_);
    }
    insert_->run();
    return sqlite3_last_insert_rowid(db_);
}

QString RecordInsert::uidFor(const QString &brought)
{
    if (brought.isEmpty())
        return BookIdentity::newUid();
    // A UID brought twice by one file: the row that brought it first may still be waiting.
    const QString uid = BookIdentity::normalised(brought);
    if (std::find(queuedUids_.cbegin(), queuedUids_.cend(), uid) != queuedUids_.cend())
        return BookIdentity::newUid();
    return identity_.uidForNewRecord(brought);
}

void RecordInsert::queue(Utf8Row row, const QString &broughtUid)
{
    lastUid_.clear();
    if (withUid_) {
        lastUid_ = uidFor(broughtUid);
        queuedUids_.push_back(lastUid_);
        row[KeySlot + 1] = lastUid_.toUtf8();
    }
    // Nome, the other fields, then the key and the UID where the book has them: the row's
    // first columns() slots, as the insert names its columns.
    if (batch_.addTexts(row.data()))
        queuedUids_.clear();
}

void RecordInsert::flush()
{
    batch_.flush();
    queuedUids_.clear();
}
