#include "ExportJob.h"

#include "../formats/ContactWriter.h"
#include "ProgressBar.h"

#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <optional>
#include <sqlite3.h>

namespace {

// Damage to the file's pages, as opposed to a locked or vanished file.
bool isDamage(const StoreError &error)
{
    return error.Number() == StoreError::UnrecognizedFormat ||
           error.Number() == StoreError::DiskError;
}

#define KEYS "SELECT Nome, rowid FROM Rubrica "
#define FORWARD " ORDER BY Nome, rowid LIMIT 1"

// Keyset steps over the name index alone (Nome and rowid), so a damaged table page costs only
// the rows stored on it. SQLite sorts NULL names, possible in a foreign file, first.
class KeyWalk
{
public:
    explicit KeyWalk(Database &db)
        : first_(db.handle(), KEYS FORWARD),
          sameNameAfter_(db.handle(), KEYS "WHERE Nome IS ?1 AND rowid > ?2" FORWARD),
          nameAfter_(db.handle(), KEYS "WHERE Nome > ?1" FORWARD),
          firstNamed_(db.handle(), KEYS "WHERE Nome IS NOT NULL" FORWARD)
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

private:
    std::optional<qint64> take(Statement &statement)
    {
        if (!statement.step())
            return std::nullopt;
        key_ = statement.value(0);
        rowid_ = statement.integer(1);
        return rowid_;
    }

    Statement first_;
    Statement sameNameAfter_;
    Statement nameAfter_;
    Statement firstNamed_;
    bool started_ = false;
    std::shared_ptr<sqlite3_value> key_;
    qint64 rowid_ = 0;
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

    KeyWalk walk(db_);
    Statement byRowid(db_.handle(),
                      "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica WHERE rowid = ?1");
    qint64 written = 0;
    ContactRecord record;
    while (true) {
        std::optional<qint64> rowid;
        try {
            rowid = walk.next();
        } catch (const StoreError &error) {
            if (!isDamage(error))
                throw;
            cutShort_ = true;
            break;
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
