// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncState.h"

#include "Database.h"
#include "NameKey.h"
#include "Statement.h"
#include "StoreError.h"

#include <QStringList>

namespace {

// The record as the sync reads it, written once for the walk by UID and the single lookup.
#define RecordColumns "SELECT rowid, UID, Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica "

// The entries by UID, their primary key, and by href, which the server names cards by.
const char *const CreateSql[] = {
    "CREATE TABLE IF NOT EXISTS SincroniaServer (Url TEXT NOT NULL, Token BLOB)",
    "CREATE TABLE IF NOT EXISTS Sincronia (UID TEXT PRIMARY KEY NOT NULL, Href TEXT NOT NULL, "
    "ETag BLOB, Impronta BLOB NOT NULL, Scheda BLOB)",
    "CREATE UNIQUE INDEX IF NOT EXISTS SincroniaHref ON Sincronia (Href)",
};

const QStringList EntryColumns = {"UID", "Href", "ETag", "Impronta", "Scheda"};
const QStringList CollectionColumns = {"Url", "Token"};

QStringList columnsOf(sqlite3 *db, const char *table)
{
    Statement info(db, QStringLiteral("PRAGMA table_info(\"%1\")")
                           .arg(QLatin1StringView(table))
                           .toUtf8()
                           .constData());
    QStringList columns;
    while (info.step())
        columns << info.text(1);
    return columns;
}

SyncState::Entry entryFrom(Statement &row)
{
    // Columns follow the Sincronia SELECTs: UID, Href, ETag, Impronta. The two byte values are
    // read as text and turned back into UTF-8, matching put, which binds them as text.
    return {row.text(0), row.text(1), row.text(2).toUtf8(), row.text(3).toUtf8()};
}

SyncState::Record recordFrom(Statement &row)
{
    SyncState::Record record;
    record.rowid = row.integer(0);
    record.uid = row.text(1);
    // Assumes FieldCount columns follow rowid and UID in RecordColumns: Nome, Indirizzo, Telefono,
    // e-Mail, in that order.
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        record.fields[i] = row.text(i + 2);
    return record;
}

// The row with this key, read by `read`; nothing when there is none.
template <typename Row>
std::optional<Row> one(Statement &statement, const QString &key, Row (*read)(Statement &))
{
    // restart clears any earlier run and bindings before ?1 is bound. Only the first row is read,
    // and the second restart ends the run at once, so the statement is not left mid-step until its
    // next use.
    statement.restart().bind(1, key);
    std::optional<Row> row;
    if (statement.step())
        row = read(statement);
    statement.restart();
    return row;
}

// Up to limit rows after the key given, or from the first: one index range.
template <typename Row>
QList<Row> range(Statement &fromStart, Statement &after, const std::optional<QString> &key,
                 int limit, Row (*read)(Statement &))
{
    // Paging by key: a call with no key reads from the first UID. Each later call passes the last
    // UID it got back. For example, key "B" with limit 3 runs "UID > 'B' ORDER BY UID LIMIT 3".
    // The fromStart text has only ?2, so ?1 is bound only for the other statement.
    Statement &rows = key ? after : fromStart;
    rows.restart();
    if (key)
        rows.bind(1, *key);
    rows.bind(2, qint64(limit));
    QList<Row> found;
    while (rows.step())
        found.append(read(rows));
    rows.restart();
    return found;
}

} // namespace

SyncState::SyncState(Database &database, bool makeTables)
    : database_(database),
      entriesFromStart_(database.handle(),
                        "SELECT UID, Href, ETag, Impronta FROM Sincronia ORDER BY UID LIMIT ?2"),
      entriesAfter_(database.handle(), "SELECT UID, Href, ETag, Impronta FROM Sincronia "
                                       "WHERE UID > ?1 ORDER BY UID LIMIT ?2"),
      entryByUid_(database.handle(),
                  "SELECT UID, Href, ETag, Impronta FROM Sincronia WHERE UID = ?1"),
      entryByHref_(database.handle(),
                   "SELECT UID, Href, ETag, Impronta FROM Sincronia WHERE Href = ?1"),
      card_(database.handle(), "SELECT Scheda FROM Sincronia WHERE UID = ?1"),
      put_(database.handle(),
           "INSERT OR REPLACE INTO Sincronia (UID, Href, ETag, Impronta, Scheda) "
           "VALUES (?1, ?2, ?3, ?4, ?5)"),
      forget_(database.handle(), "DELETE FROM Sincronia WHERE UID = ?1"),
      recordsFromStart_(database.handle(),
                        RecordColumns "WHERE UID IS NOT NULL ORDER BY UID LIMIT ?2"),
      recordsAfter_(database.handle(), RecordColumns "WHERE UID > ?1 ORDER BY UID LIMIT ?2"),
      recordByUid_(database.handle(), RecordColumns "WHERE UID = ?1"),
      update_(database.handle(),
              "UPDATE Rubrica SET Nome = ?1, Indirizzo = ?2, Telefono = ?3, \"e-Mail\" = ?4, "
              "NomeChiave = ?5 WHERE rowid = ?6"),
      delete_(database.handle(), "DELETE FROM Rubrica WHERE rowid = ?1"), details_(database)
{
    checkShape();
    // When the tables are absent and makeTables is false, exists_ stays false. The Sincronia
    // readers then return empty results and touch no table.
    if (!exists_ && makeTables) {
        for (const char *sql : CreateSql)
            Statement(database_.handle(), sql).run();
        // The second check confirms the new tables and sets exists_ to true.
        checkShape();
    }
}

void SyncState::checkShape()
{
    sqlite3 *db = database_.handle();
    const QStringList entries = columnsOf(db, EntriesTable);
    const QStringList collection = columnsOf(db, CollectionTable);
    // Both tables missing means not yet synced. If only one is missing, its empty list differs
    // from the expected one, and the table is refused below.
    if (entries.isEmpty() && collection.isEmpty()) {
        exists_ = false;
        return;
    }
    const auto refuse = [](const QString &why) {
        return StoreError::fromNumber(
            StoreError::NotSupported,
            QStringLiteral("Questa agenda non si può sincronizzare: %1").arg(why));
    };
    if (entries != EntryColumns || collection != CollectionColumns)
        throw refuse(QStringLiteral("le tabelle %1 e %2, dove il programma tiene lo stato "
                                    "della sincronizzazione, hanno una forma diversa.")
                         .arg(QLatin1StringView(EntriesTable), QLatin1StringView(CollectionTable)));
    // Another program's triggers would run on every write of the sync.
    Statement triggers(db, "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND "
                           "(tbl_name = 'Sincronia' COLLATE NOCASE OR "
                           "tbl_name = 'SincroniaServer' COLLATE NOCASE)");
    if (triggers.step())
        throw refuse(QStringLiteral("le tabelle della sincronizzazione hanno dei trigger, che il "
                                    "programma non crea: \"%1\".")
                         .arg(triggers.text(0)));
    // entryAt relies on at most one row per Href, so the index must be unique, not only present.
    Statement href(db, "SELECT 1 FROM pragma_index_list('Sincronia') WHERE name = 'SincroniaHref' "
                       "AND \"unique\" = 1");
    if (!href.step())
        throw refuse(QStringLiteral("manca l'indice SincroniaHref."));
    exists_ = true;
}

QString SyncState::collectionUrl()
{
    if (!exists_)
        return {};
    // setCollection keeps a single row; ordering by rowid picks the same row even if others are
    // there. With no row the result is empty.
    Statement url(database_.handle(), "SELECT Url FROM SincroniaServer ORDER BY rowid LIMIT 1");
    return url.step() ? url.text(0) : QString();
}

QByteArray SyncState::syncToken()
{
    if (!exists_)
        return {};
    Statement token(database_.handle(), "SELECT Token FROM SincroniaServer ORDER BY rowid LIMIT 1");
    return token.step() ? token.text(0).toUtf8() : QByteArray();
}

void SyncState::setCollection(const QString &url, const QByteArray &token)
{
    // Deleting every row before inserting keeps SincroniaServer at one row. The caller's
    // transaction makes the two steps one change.
    Statement(database_.handle(), "DELETE FROM SincroniaServer").run();
    Statement insert(database_.handle(),
                     "INSERT INTO SincroniaServer (Url, Token) VALUES (?1, ?2)");
    insert.bind(1, url);
    // An empty token leaves ?2 unbound, so Token is stored as NULL and syncToken reads it back as
    // empty.
    if (!token.isEmpty())
        insert.bind(2, QString::fromUtf8(token));
    insert.run();
}

QList<SyncState::Entry> SyncState::entriesAfter(const std::optional<QString> &uid, int limit)
{
    if (!exists_)
        return {};
    return range(*entriesFromStart_, *entriesAfter_, uid, limit, entryFrom);
}

std::optional<SyncState::Entry> SyncState::entryOf(const QString &uid)
{
    return exists_ ? one(*entryByUid_, uid, entryFrom) : std::nullopt;
}

std::optional<SyncState::Entry> SyncState::entryAt(const QString &href)
{
    return exists_ ? one(*entryByHref_, href, entryFrom) : std::nullopt;
}

QByteArray SyncState::cardOf(const QString &uid)
{
    // Reads the card text the same way one() reads a row. A UID with no entry gives an empty
    // array.
    card_->restart().bind(1, uid);
    QByteArray card;
    if (card_->step())
        card = card_->text(0).toUtf8();
    card_->restart();
    return card;
}

void SyncState::put(const Entry &entry, const QByteArray &card)
{
    // INSERT OR REPLACE overwrites the whole row with the same UID. Because of the unique Href
    // index, it also deletes any other UID's row that held this Href, so an href moves to the new
    // UID.
    put_->restart()
        .bind(1, entry.uid)
        .bind(2, entry.href)
        .bind(3, QString::fromUtf8(entry.etag))
        .bind(4, QString::fromUtf8(entry.digest))
        .bind(5, QString::fromUtf8(card))
        .run();
}

void SyncState::forget(const QString &uid)
{
    // A UID with no entry deletes nothing, without an error.
    forget_->restart().bind(1, uid).run();
}

QList<SyncState::Record> SyncState::recordsAfter(const std::optional<QString> &uid, int limit)
{
    // The first page uses "UID IS NOT NULL", and "UID > ?1" also skips NULLs, so records without a
    // UID never reach the sync.
    return range(*recordsFromStart_, *recordsAfter_, uid, limit, recordFrom);
}

std::optional<SyncState::Record> SyncState::recordOf(const QString &uid)
{
    return one(*recordByUid_, uid, recordFrom);
}

qint64 SyncState::recordCount()
{
    Statement count(database_.handle(), "SELECT count(*) FROM Rubrica WHERE UID IS NOT NULL");
    // count(*) always returns one row; the 0 only covers a step that finds none.
    return count.step() ? count.integer(0) : 0;
}

bool SyncState::changeRecord(const Record &read,
                             const std::array<QString, AddressRecord::FieldCount> &to)
{
    // Re-reads the record by UID and writes only if its rowid and four fields are still those the
    // sync read. For example, read rowid 12, then another copy changes Telefono: the fields
    // differ, false is returned and nothing is written.
    const std::optional<Record> now = recordOf(read.uid);
    if (!now || now->rowid != read.rowid || now->fields != read.fields)
        return false;
    update_->restart();
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        update_->bind(i + 1, to[i]);
    // ?5 stores the folded key of the new Nome, to[0], so NomeChiave follows the name. ?6 targets
    // the rowid that was checked above.
    update_->bind(5, NameKey::fold(to[0])).bind(6, read.rowid).run();
    return true;
}

bool SyncState::removeRecord(const Record &read)
{
    const std::optional<Record> now = recordOf(read.uid);
    if (!now || now->rowid != read.rowid || now->fields != read.fields)
        return false;
    // The kept details go first, keyed by UID. The record row is then deleted in the same caller
    // transaction, so both go or neither does.
    details_.remove(read.uid);
    delete_->restart().bind(1, read.rowid).run();
    return true;
}
