#include "RecordInsert.h"

#include "Database.h"
#include "NameKey.h"

#include <sqlite3.h>

namespace {

// A book of the first version that could not be brought up to date has no key column.
// OR FAIL: a row refused by a constraint is refused before anything of it is written, and the
// caller's transaction drops the whole work, so SQLite need not copy every page the statement
// changes into a statement journal first, a cost that would double an import.
const char *insertSql(bool withKey)
{
    return withKey ? "INSERT OR FAIL INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", "
                     "NomeChiave) VALUES (?1, ?2, ?3, ?4, ?5)"
                   : "INSERT OR FAIL INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") "
                     "VALUES (?1, ?2, ?3, ?4)";
}

// Rows written by one statement in bulk work: the statement's own cost is paid once for them.
constexpr qsizetype BatchRows = 64;

// The insert with one group of values per row.
QByteArray batchSql(bool withKey)
{
    const QByteArray sql = insertSql(withKey);
    QByteArrayList groups;
    const int columns = withKey ? AddressRecord::FieldCount + 1 : AddressRecord::FieldCount;
    for (qsizetype row = 0; row < BatchRows; ++row) {
        QByteArrayList parameters;
        for (int column = 0; column < columns; ++column)
            parameters << "?";
        groups << "(" + parameters.join(", ") + ")";
    }
    return sql.left(sql.indexOf("VALUES ") + 7) + groups.join(", ");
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

void RecordInsert::queue(Utf8Row row)
{
    queued_.push_back(std::move(row));
    if (qsizetype(queued_.size()) == BatchRows) {
        if (!batch_) {
            batchSql_ = batchSql(withKey_);
            batch_.emplace(db_, batchSql_.constData());
        }
        writeQueued(*batch_, BatchRows);
        queued_.clear();
    }
}

void RecordInsert::flush()
{
    // The few left over one at a time.
    for (qsizetype first = 0; first < qsizetype(queued_.size()); ++first) {
        std::array<QByteArrayView, AddressRecord::FieldCount> fields;
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            fields[i] = queued_[first][i];
        add(fields, queued_[first][AddressRecord::FieldCount]);
    }
    queued_.clear();
}

void RecordInsert::writeQueued(Statement &statement, qsizetype rows)
{
    statement.restart();
    const int columns = withKey_ ? AddressRecord::FieldCount + 1 : AddressRecord::FieldCount;
    int parameter = 1;
    for (qsizetype row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            statement.bindUtf8(parameter++, queued_[row][column]);
    }
    statement.run();
}
