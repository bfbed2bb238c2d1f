// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordInsert.h"

#include "Database.h"
#include "NameKey.h"

#include <QByteArrayList>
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

// Rows written by one statement in bulk work: the statement's own cost is paid once for them.
constexpr qsizetype BatchRows = 64;

// The insert with one group of values per row.
QByteArray batchSql(bool withKey, bool withUid, int columns)
{
    const QByteArray sql = insertSql(withKey, withUid);
    QByteArrayList groups;
    for (qsizetype row = 0; row < BatchRows; ++row) {
        QByteArrayList parameters;
        for (int column = 0; column < columns; ++column)
            parameters << "?";
        groups << "(" + parameters.join(", ") + ")";
    }
    return sql.left(sql.indexOf("VALUES ") + 7) + groups.join(", ");
}

} // namespace

RecordInsert::RecordInsert(Database &database, bool withKey)
    : db_(database.handle()), withKey_(withKey), identity_(database),
      withUid_(withKey && identity_.hasUidColumn()), insert_(db_, insertSql(withKey, withUid_))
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
    // A UID brought twice by one file: the row that brought it first may still be waiting.
    if (!queuedUids_.isEmpty() && queuedUids_.contains(BookIdentity::normalised(brought)))
        return BookIdentity::newUid();
    return identity_.uidForNewRecord(brought);
}

void RecordInsert::queue(Utf8Row row, const QString &broughtUid)
{
    lastUid_.clear();
    if (withUid_) {
        lastUid_ = uidFor(broughtUid);
        queuedUids_.insert(lastUid_);
        row[KeySlot + 1] = lastUid_.toUtf8();
    }
    queued_.push_back(std::move(row));
    if (qsizetype(queued_.size()) == BatchRows) {
        if (!batch_) {
            batchSql_ = batchSql(withKey_, withUid_, columns());
            batch_.emplace(db_, batchSql_.constData());
        }
        writeQueued(*batch_, 0, BatchRows);
        queued_.clear();
        queuedUids_.clear();
    }
}

void RecordInsert::flush()
{
    // The few left over one at a time.
    for (qsizetype row = 0; row < qsizetype(queued_.size()); ++row)
        writeQueued(*insert_, row, 1);
    queued_.clear();
    queuedUids_.clear();
}

void RecordInsert::writeQueued(Statement &statement, qsizetype first, qsizetype rows)
{
    statement.restart();
    const int count = columns();
    int parameter = 1;
    for (qsizetype row = first; row < first + rows; ++row) {
        for (int column = 0; column < count; ++column)
            statement.bindUtf8(parameter++, queued_[row][column]);
    }
    statement.run();
}
