// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportJob.h"

#include "../formats/ContactWriter.h"
#include "BookIdentity.h"
#include "ProgressBar.h"

#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/NameWalk.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

// Damage to the file's pages, as opposed to a locked or vanished file.
bool isDamage(const StoreError &error)
{
    return error.Number() == StoreError::UnrecognizedFormat ||
           error.Number() == StoreError::DiskError;
}

// The walk's key: the folded name in a book whose rows all have it, else Nome as the first
// version ordered it, so an export lists the records as the window walks them.
QByteArray keySql(QByteArray sql, const QByteArray &key)
{
    return sql.replace("{K}", key);
}

// Keyset steps over the name index alone (key and rowid), so a damaged table page costs only
// the rows stored on it. SQLite sorts NULL keys, possible in a foreign file, first.
class KeyWalk
{
public:
    KeyWalk(Database &db, const QByteArray &key)
        : firstSql_(keySql("SELECT {K}, rowid FROM Rubrica ORDER BY {K}, rowid LIMIT 1", key)),
          sameNameAfterSql_(keySql("SELECT {K}, rowid FROM Rubrica WHERE {K} IS ?1 AND "
                                   "rowid > ?2 ORDER BY {K}, rowid LIMIT 1",
                                   key)),
          nameAfterSql_(keySql("SELECT {K}, rowid FROM Rubrica WHERE {K} > ?1 "
                               "ORDER BY {K}, rowid LIMIT 1",
                               key)),
          firstNamedSql_(keySql("SELECT {K}, rowid FROM Rubrica WHERE {K} IS NOT NULL "
                                "ORDER BY {K}, rowid LIMIT 1",
                                key)),
          first_(db.handle(), firstSql_.constData()),
          sameNameAfter_(db.handle(), sameNameAfterSql_.constData()),
          nameAfter_(db.handle(), nameAfterSql_.constData()),
          firstNamed_(db.handle(), firstNamedSql_.constData())
    {
    }

    // The rowid of the next row in walk order, or none at the end.
    std::optional<qint64> next()
    {
        if (!started_) {
            started_ = true;
            return take(first_);
        }
        sameNameAfter_.restart().bind(1, key_.get()).bind(2, rowid_);
        if (std::optional<qint64> rowid = take(sameNameAfter_))
            return rowid;
        if (sqlite3_value_type(key_.get()) == SQLITE_NULL)
            return take(firstNamed_.restart());
        nameAfter_.restart().bind(1, key_.get());
        return take(nameAfter_);
    }

    // Where the walk stands: false before it reached a first key, else the last key reached.
    bool started() const { return key_ != nullptr; }
    const std::shared_ptr<sqlite3_value> &key() const { return key_; }
    qint64 rowid() const { return rowid_; }

private:
    std::optional<qint64> take(Statement &statement)
    {
        if (!statement.step())
            return std::nullopt;
        key_ = statement.value(0);
        rowid_ = statement.integer(1);
        return rowid_;
    }

    const QByteArray firstSql_;
    const QByteArray sameNameAfterSql_;
    const QByteArray nameAfterSql_;
    const QByteArray firstNamedSql_;
    Statement first_;
    Statement sameNameAfter_;
    Statement nameAfter_;
    Statement firstNamed_;
    bool started_ = false;
    std::shared_ptr<sqlite3_value> key_;
    qint64 rowid_ = 0;
};

// When the name index itself is damaged: the rows the key walk has not reached yet, in the
// table's own order (rowid), each found by a keyset step over the table.
class TableWalk
{
public:
    TableWalk(Database &db, const KeyWalk &from, const QByteArray &key)
        : nextSql_(keySql("SELECT rowid FROM Rubrica NOT INDEXED WHERE rowid > ?1 AND (?2 = 0 OR "
                          "(?3 IS NULL AND {K} IS NOT NULL) OR {K} > ?3 OR ({K} IS ?3 AND "
                          "rowid > ?4)) ORDER BY rowid LIMIT 1",
                          key)),
          next_(db.handle(), nextSql_.constData()), started_(from.started()), key_(from.key()),
          keyRowid_(from.rowid())
    {
    }

    std::optional<qint64> next()
    {
        next_.restart().bind(1, rowid_).bind(2, qint64(started_));
        if (started_)
            next_.bind(3, key_.get()).bind(4, keyRowid_);
        if (!next_.step())
            return std::nullopt;
        rowid_ = next_.integer(0);
        return rowid_;
    }

private:
    const QByteArray nextSql_;
    Statement next_;
    const bool started_;
    const std::shared_ptr<sqlite3_value> key_;
    const qint64 keyRowid_;
    qint64 rowid_ = std::numeric_limits<qint64>::min();
};

// One read transaction over the whole export, so the records come from one moment of the
// file even while the window saves (its save waits, as it would for one long query).
class ReadSnapshot
{
public:
    explicit ReadSnapshot(sqlite3 *db) : db_(db) { Statement(db, "BEGIN").run(); }
    ~ReadSnapshot() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

private:
    sqlite3 *db_;
};

} // namespace

ExportJob::ExportJob(Database &db, ContactWriter &writer) : db_(db), writer_(writer) {}

qint64 ExportJob::run()
{
    const QUuid book = BookIdentity::of(db_);
    ReadSnapshot snapshot(db_.handle());
    qint64 total = 0;
    try {
        Statement count(db_.handle(), "SELECT count(*) FROM Rubrica");
        total = count.step() ? count.integer(0) : 0;
    } catch (const StoreError &error) {
        // Only the progress bar needs the count; a damaged file still gives what it can.
        if (!isDamage(error))
            throw;
    }
    ProgressBar progress(total);

    const QByteArray key =
        NameWalk::keyExpression(BookLayout(db_).keysComplete() ? BookLayout::Order::FoldedKey
                                                               : BookLayout::Order::LetterCase);
    KeyWalk walk(db_, key);
    std::optional<TableWalk> rest;
    Statement byRowid(db_.handle(),
                      "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica WHERE rowid = ?1");
    qint64 written = 0;
    ContactRecord record;
    while (true) {
        std::optional<qint64> rowid;
        try {
            rowid = rest ? rest->next() : walk.next();
        } catch (const StoreError &error) {
            if (!isDamage(error))
                throw;
            if (rest) {
                cutShort_ = true;
                break;
            }
            indexDamaged_ = true;
            rest.emplace(db_, walk, key);
            continue;
        }
        if (!rowid)
            break;
        try {
            byRowid.restart().bind(1, *rowid);
            if (!byRowid.step()) {
                ++unreadable_;
                continue;
            }
            record.nome = byRowid.text(0);
            record.indirizzo = byRowid.text(1);
            record.telefono = byRowid.text(2);
            record.email = byRowid.text(3);
            record.uid = BookIdentity::recordUid(book, *rowid);
        } catch (const StoreError &error) {
            if (!isDamage(error))
                throw;
            ++unreadable_;
            continue;
        }
        writer_.write(record);
        progress.update(++written + unreadable_);
    }
    return written;
}
