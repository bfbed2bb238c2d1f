// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookLayout.h"

#include "BackgroundJob.h"
#include "BookIdentity.h"
#include "Database.h"
#include "KeptDetails.h"
#include "NameKey.h"
#include "Statement.h"
#include "StoreError.h"
#include "TimeOrderedUuid.h"
#include "Transaction.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <array>
#include <limits>
#include <sqlite3.h>

BookLayout::BookLayout(Database &database) : database_(database)
{
    readShape();
}

void BookLayout::readShape()
{
    const Database::Shape &shape = database_.shape();
    hasKeyColumn_ = shape.hasColumn(QStringLiteral("NomeChiave"));
    // The key in its plain byte order, over every row.
    keyIndexServes_ = shape.hasIndexOn(QStringLiteral("NomeChiave"), QStringLiteral("BINARY"));
}

bool BookLayout::indexServesTheWalk() const
{
    return (hasKeyColumn_ && keyIndexServes_) ||
           database_.shape().hasIndexOn(QStringLiteral("Nome"), QStringLiteral("NOCASE"));
}

namespace {

// Through the key's index, where rows without a key come first: nothing to read when none is
// missing, whatever the book's size.
constexpr const char *MissingKeySql =
    "SELECT 1 FROM Rubrica WHERE NomeChiave IS NULL AND Nome IS NOT NULL LIMIT 1";

} // namespace

bool BookLayout::anyRowWithoutKey() const
{
    Statement missing(database_.handle(), MissingKeySql);
    return missing.step();
}

bool BookLayout::upToDate() const
{
    const Database::Shape &shape = database_.shape();
    if (!keyIndexServes_ || !shape.hasDetailsTable || shape.detailsInRows ||
        !shape.hasIdentityTable || !BookIdentity(database_).uidsAreUnique())
        return false;
    // What every open asks of a book in the present layout, in one statement: it is paid at
    // every start and every Aggiorna.
    const QByteArray sql = QByteArray("SELECT EXISTS (") + MissingKeySql + "), EXISTS (" +
                           BookIdentity::MissingUidSql + "), (" + BookIdentity::StoredSql + ")";
    Statement check(database_.handle(), sql.constData());
    return check.step() && check.integer(0) == 0 && check.integer(1) == 0 &&
           BookIdentity::isIdentity(check.text(2));
}

qint64 BookLayout::rowsWithoutKey() const
{
    Statement missing(database_.handle(), "SELECT count(*) FROM Rubrica "
                                          "WHERE NomeChiave IS NULL AND Nome IS NOT NULL");
    return missing.step() ? missing.integer(0) : 0;
}

bool BookLayout::identityComplete() const
{
    const BookIdentity identity(database_);
    return database_.shape().hasDetailsTable && !database_.shape().detailsInRows &&
           identity.uidsAreUnique() && !identity.stored().isNull() && !identity.anyRowWithoutUid();
}

void BookLayout::bringUpToDate(const Progress &progress)
{
    if (upToDate()) {
        order_ = Order::FoldedKey;
        return;
    }
    try {
        if (progress) {
            addMissingAside(progress);
        } else {
            Transaction transaction(database_.handle());
            addMissing(progress, &transaction);
        }
    } catch (const StoreError &error) {
        // The book opens as it is: names in the order it can give, nothing changed. Only UIDs
        // missing leave the order as it is.
        try {
            database_.reloadShape();
        } catch (const StoreError &) {
            // the shape read when the book opened stands
        }
        readShape();
        if (keysComplete()) {
            order_ = Order::FoldedKey;
            return;
        }
        order_ = Order::LetterCase;
        notice_ = QStringLiteral("L'agenda non si può aggiornare alla versione attuale.\n\n"
                                 "Motivo: %1\n\nI nomi sono quindi ordinati e cercati come "
                                 "nella versione precedente: le lettere accentate non sono messe "
                                 "insieme alle altre.")
                      .arg(error.Description());
    }
}

void BookLayout::addMissingAside(const Progress &progress)
{
    const QString path = database_.path();
    BackgroundJob::run(
        [&path](const Progress &told) {
            Database database(path);
            BookLayout layout(database);
            Transaction transaction(database.handle());
            layout.addMissing(told, &transaction);
        },
        progress);
    // What the other connection committed, seen from this one.
    database_.reloadShape();
    hasKeyColumn_ = true;
    keyIndexServes_ = true;
    order_ = Order::FoldedKey;
}

void BookLayout::setKeys(const QList<std::pair<qint64, QString>> &rows)
{
    Statement setKey(database_.handle(), "UPDATE Rubrica SET NomeChiave = ?1 WHERE rowid = ?2");
    for (const auto &[rowid, nome] : rows)
        setKey.restart().bind(1, NameKey::fold(nome)).bind(2, rowid).run();
}

namespace {

// Rows given their keys per statement: the progress window moves between two of them.
constexpr qint64 FillBatchRows = 8192;
// SQLite's steps between two looks at the window while the key index is built.
constexpr int IndexStepsPerLook = 20000;
// Roughly how many of those steps building the index takes per row, for the progress bar.
constexpr qint64 IndexStepsPerRow = 24;

// The page cache for filling every row of a large book: the rows changed stay in memory until
// the commit writes them once, instead of spilling to the file half-way. Bounded, for memory.
constexpr qint64 FillCacheKiB = 256 * 1024;
// While the index is built SQLite sorts in runs of the cache's size: small runs keep each step
// short, so the window answers while a million keys are sorted.
constexpr qint64 SortCacheKiB = 4 * 1024;

// NameKey::foldUtf8 as an SQL function, for this connection's own statements only (never for a
// schema's). A name of ASCII only is folded at once into a buffer kept from call to call; the
// keys of other names, dearer to make, are kept for names that repeat.
struct NameKeys
{
    QByteArray buffer;
    QHash<QByteArray, QByteArray> recent;
    // The identity the book's cards were exported under before it had UIDs; null for new ones.
    QUuid earlierIdentity;
    // A new UID of the kind every record written by this program gets (time-ordered, so the
    // unique index built after the fill takes them nearly in order), written into `text` in the
    // form of BookIdentity::newUid: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12.
    void newUid(std::array<char, 36> &text)
    {
        const std::array<uchar, 16> bytes = TimeOrderedUuid::nextBytes();
        constexpr char Digits[] = "0123456789abcdef";
        std::size_t at = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[at++] = '-';
            text[at++] = Digits[bytes[i] >> 4];
            text[at++] = Digits[bytes[i] & 0x0f];
        }
    }
};

void nameKeyFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto *keys = static_cast<NameKeys *>(sqlite3_user_data(context));
    const char *text = reinterpret_cast<const char *>(sqlite3_value_text(arguments[0]));
    const QByteArrayView name(text, sqlite3_value_bytes(arguments[0]));
    const QByteArray *key = &keys->buffer;
    if (!NameKey::foldAscii(name, keys->buffer)) {
        const QByteArray whole = name.toByteArray();
        auto found = keys->recent.constFind(whole);
        if (found == keys->recent.constEnd()) {
            if (keys->recent.size() >= 65536)
                keys->recent.clear();
            found = keys->recent.insert(whole, NameKey::foldUtf8(name));
        }
        key = &*found;
    }
    sqlite3_result_text(context, key->constData(), int(key->size()), SQLITE_TRANSIENT);
}

// BookIdentity::uidForUpgrade of a rowid as an SQL function, likewise for this connection only.
void upgradeUidFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    auto *keys = static_cast<NameKeys *>(sqlite3_user_data(context));
    if (keys->earlierIdentity.isNull()) {
        std::array<char, 36> uid;
        keys->newUid(uid);
        sqlite3_result_text(context, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray uid =
        BookIdentity::uidForUpgrade(keys->earlierIdentity, sqlite3_value_int64(arguments[0]))
            .toUtf8();
    sqlite3_result_text(context, uid.constData(), int(uid.size()), SQLITE_TRANSIENT);
}

// The name key function and a page cache sized for the work, for as long as one upgrade runs.
class BulkWork
{
public:
    explicit BulkWork(sqlite3 *db) : db_(db)
    {
        Statement cache(db_, "PRAGMA main.cache_size");
        savedCache_ = cache.step() ? cache.integer(0) : -2000;
        setCacheKiB(FillCacheKiB);
        const int rc = sqlite3_create_function_v2(
            db_, "agenda_name_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
            &keys_, nameKeyFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw StoreError::fromSqlite(rc, db_);
        // Not deterministic: a book without an earlier identity gets random UIDs.
        const int uidRc = sqlite3_create_function_v2(db_, "agenda_upgrade_uid", 1,
                                                     SQLITE_UTF8 | SQLITE_DIRECTONLY, &keys_,
                                                     upgradeUidFunction, nullptr, nullptr, nullptr);
        if (uidRc != SQLITE_OK)
            throw StoreError::fromSqlite(uidRc, db_);
    }
    ~BulkWork()
    {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "agenda_name_key", 1, SQLITE_UTF8, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(db_, "agenda_upgrade_uid", 1, SQLITE_UTF8, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        Statement(
            db_,
            QStringLiteral("PRAGMA main.cache_size = %1").arg(savedCache_).toUtf8().constData())
            .run();
    }
    BulkWork(const BulkWork &) = delete;
    BulkWork &operator=(const BulkWork &) = delete;

    void setEarlierIdentity(const QUuid &identity) { keys_.earlierIdentity = identity; }

    void setCacheKiB(qint64 kib)
    {
        Statement(db_, QStringLiteral("PRAGMA main.cache_size = -%1").arg(kib).toUtf8().constData())
            .run();
    }

private:
    sqlite3 *db_;
    qint64 savedCache_;
    NameKeys keys_;
};

// The progress of building the key index, told to the caller now and then from inside SQLite.
struct IndexProgress
{
    const BookLayout::Progress &progress;
    qint64 done;
    qint64 total;
    qint64 steps = 0;

    static int look(void *self)
    {
        auto *state = static_cast<IndexProgress *>(self);
        state->steps += IndexStepsPerLook;
        if (state->progress)
            state->progress(
                std::min(state->done + state->steps / IndexStepsPerRow, state->total - 1),
                state->total);
        return 0;
    }
};

// What the upgrade gives each row that lacks it, all in the same pass over the table: each
// missing value is filled, none that is there is changed.
struct ColumnFill
{
    const char *column;
    const char *value;
    const char *lacking;
};
constexpr ColumnFill Fills[] = {
    {"NomeChiave", "iif(Nome IS NULL, NomeChiave, coalesce(NomeChiave, agenda_name_key(Nome)))",
     "(NomeChiave IS NULL AND Nome IS NOT NULL)"},
    {"UID", "coalesce(UID, agenda_upgrade_uid(rowid))", "UID IS NULL"},
};

// One UPDATE filling every column a row lacks and keeping those it has, for the rows the
// condition given (which ends in AND) picks.
QByteArray fillSql(const QByteArray &rows)
{
    QByteArrayList set;
    QByteArrayList lacking;
    for (const ColumnFill &fill : Fills) {
        set << QByteArray(fill.column) + " = " + fill.value;
        lacking << fill.lacking;
    }
    return "UPDATE Rubrica SET " + set.join(", ") + " WHERE " + rows + "(" + lacking.join(" OR ") +
           ")";
}

} // namespace

void BookLayout::addMissingWithin()
{
    if (!keyIndexServes_ || anyRowWithoutKey() || !identityComplete())
        addMissing({}, nullptr);
}

void BookLayout::addMissing(const Progress &progress, Transaction *commitAtEnd)
{
    sqlite3 *db = database_.handle();
    // Until after the commit, which writes the rows changed once from the cache.
    BulkWork bulk(db);
    if (!hasKeyColumn_)
        Statement(db, "ALTER TABLE Rubrica ADD COLUMN NomeChiave TEXT").run();
    BookIdentity identity(database_);
    const bool uidsAllMissing = !identity.hasUidColumn();
    const bool buildUidIndex = !identity.uidsAreUnique();
    bulk.setEarlierIdentity(identity.addMissing());
    if (!database_.shape().hasDetailsTable)
        KeptDetails::addTable(db);
    else if (database_.shape().detailsInRows)
        KeptDetails::upgradeTable(db);

    // Keys and UIDs first, in the table's own order (each page read and written once); then each
    // index missing in one sort, rather than a row at a time in the order of its values.
    const bool wholeTable = !keyIndexServes_ || uidsAllMissing || buildUidIndex;
    const bool buildKeyIndex = !keyIndexServes_;
    qint64 rows = 0;
    if (wholeTable) {
        Statement count(db, "SELECT count(*) FROM Rubrica");
        rows = count.step() ? count.integer(0) : 0;
    } else {
        Statement count(db, "SELECT count(*) FROM Rubrica WHERE "
                            "(NomeChiave IS NULL AND Nome IS NOT NULL) OR UID IS NULL");
        rows = count.step() ? count.integer(0) : 0;
    }
    const qint64 total = rows * (1 + int(buildKeyIndex) + int(buildUidIndex));
    qint64 done = 0;
    if (!wholeTable) {
        // A few rows another program added: the two indexes find them.
        Statement(db, fillSql("").constData()).run();
    } else {
        // Batches of rowids, each read and written in the table's order; a gap in the rowids
        // is stepped over by one seek to the next row there is.
        Statement nextRow(db, "SELECT rowid FROM Rubrica WHERE rowid >= ?1 ORDER BY rowid LIMIT 1");
        const QByteArray toSql = fillSql("rowid >= ?1 AND rowid < ?2 AND ");
        const QByteArray toEndSql = fillSql("rowid >= ?1 AND ");
        Statement fillTo(db, toSql.constData());
        Statement fillToEnd(db, toEndSql.constData());
        constexpr qint64 Last = std::numeric_limits<qint64>::max();
        qint64 from = std::numeric_limits<qint64>::min();
        for (;;) {
            nextRow.restart().bind(1, from);
            const bool more = nextRow.step();
            if (more)
                from = nextRow.integer(0);
            nextRow.restart();
            if (!more)
                break;
            const bool toEnd = from > Last - FillBatchRows;
            if (toEnd)
                fillToEnd.restart().bind(1, from).run();
            else
                fillTo.restart().bind(1, from).bind(2, from + FillBatchRows).run();
            done = std::min(done + sqlite3_changes64(db), rows);
            if (progress)
                progress(done, total);
            if (toEnd)
                break;
            from += FillBatchRows;
        }
    }
    done = rows;
    // Each index is built with the progress window told now and then from inside SQLite.
    const auto buildIndex = [&](const std::function<void()> &create) {
        bulk.setCacheKiB(SortCacheKiB);
        IndexProgress indexProgress{progress, done, total};
        sqlite3_progress_handler(db, IndexStepsPerLook, &IndexProgress::look, &indexProgress);
        create();
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        done += rows;
    };
    if (buildUidIndex)
        buildIndex([&] { identity.addUniqueIndex(); });
    if (buildKeyIndex) {
        // Under a name no index of the file has yet: one of another program may be called so.
        QString name = QStringLiteral("NomeChiave");
        for (int n = 2; database_.shape().hasIndexNamed(name); ++n)
            name = QStringLiteral("NomeChiave%1").arg(n);
        buildIndex([&] {
            Statement(db,
                      QStringLiteral("CREATE INDEX \"%1\" ON Rubrica (NomeChiave COLLATE BINARY)")
                          .arg(name)
                          .toUtf8()
                          .constData())
                .run();
        });
    }
    if (commitAtEnd)
        commitAtEnd->commit();
    database_.reloadShape();
    hasKeyColumn_ = true;
    keyIndexServes_ = true;
    order_ = Order::FoldedKey;
    if (progress)
        progress(total, total);
}

QList<std::pair<qint64, QString>> BookLayout::staleKeys() const
{
    QList<std::pair<qint64, QString>> stale;
    if (!hasKeyColumn_)
        return stale;
    Statement rows(database_.handle(), "SELECT rowid, Nome, NomeChiave FROM Rubrica "
                                       "WHERE Nome IS NOT NULL AND NomeChiave IS NOT NULL");
    while (rows.step()) {
        const QString nome = rows.text(1);
        if (NameKey::fold(nome) != rows.text(2))
            stale.append({rows.integer(0), nome});
    }
    return stale;
}

qint64 BookLayout::repairStaleKeys()
{
    // Found inside the transaction, so no change made meanwhile slips between finding and mending.
    Transaction transaction(database_.handle());
    const QList<std::pair<qint64, QString>> stale = staleKeys();
    if (stale.isEmpty())
        return 0;
    setKeys(stale);
    transaction.commit();
    return stale.size();
}
