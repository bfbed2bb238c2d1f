#include "Database.h"

#include "AddressRecord.h"
#include "Statement.h"
#include "StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

// How long a save waits for another copy of the program to let go of the file before it is
// reported as locked.
int Database::lockWaitMilliseconds_ = 5000;

namespace {

// A file that nobody may write, by its permissions, is opened for reading only: it says so
// plainly when a save is refused, and its owner's wish holds even for root.
bool markedReadOnly(const QFileInfo &info)
{
    return !(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
}

// The name SQLite is given: always absolute, so that a name such as "file:altra.db" is the file
// of that name and never read as a URI (Debian's SQLite reads URIs in every file name).
QByteArray sqliteFileName(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

// Every connection refuses what an address book never needs and a hostile file could use:
// writes to the schema's inner tables, and functions with side effects run from the schema.
int harden(sqlite3 *db)
{
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA trusted_schema = OFF", nullptr, nullptr, nullptr);
    return rc;
}

// A book another program shaped in a way this one cannot vouch for.
StoreError unsupportedBook(const QString &why)
{
    return StoreError::fromNumber(StoreError::NotSupported,
                                  QStringLiteral("Questa agenda non si può usare: %1").arg(why));
}

QString quotedList(const QStringList &names)
{
    return QLatin1Char('"') + names.join(QStringLiteral("\", \"")) + QLatin1Char('"');
}

} // namespace

Database::Database(const QString &path) : path_(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw StoreError::fromNumber(StoreError::FileNotFound);
    if (!info.isFile())
        throw StoreError::fromNumber(StoreError::CannotOpen,
                                     QStringLiteral("Il percorso non è un file."));
    if (!info.isReadable())
        throw StoreError::fromNumber(StoreError::CannotOpen);

    // Never SQLITE_OPEN_CREATE: a missing file is reported, not made.
    const int access = markedReadOnly(info) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(sqliteFileName(path).constData(), &db_, access | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK)
        rc = harden(db_);
    if (rc != SQLITE_OK) {
        StoreError error = StoreError::fromSqlite(rc, db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, lockWaitMilliseconds_);
    try {
        checkSchema();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database()
{
    sqlite3_close(db_);
}

void Database::checkSchema()
{
    // The first read also tells a foreign or damaged file apart.
    Statement columns(db_, "SELECT name FROM pragma_table_info('Rubrica')");
    QStringList found;
    while (columns.step())
        found << columns.text(0);
    if (found.isEmpty())
        throw StoreError::fromNumber(StoreError::TableNotFound);
    // Records are told apart by their row id; a column of one of its names would stand in for
    // it in every statement, and one Elimina could delete every record.
    for (const QString &field : found) {
        for (const char *rowidName : {"rowid", "_rowid_", "oid"}) {
            if (field.compare(QLatin1String(rowidName), Qt::CaseInsensitive) == 0)
                throw unsupportedBook(
                    QStringLiteral("la tabella Rubrica ha un campo di nome \"%1\", nome che il "
                                   "programma riserva al numero di ogni record.")
                        .arg(field));
        }
    }
    Statement withoutRowid(db_, "SELECT wr FROM pragma_table_list('Rubrica')");
    if (withoutRowid.step() && withoutRowid.integer(0) != 0)
        throw unsupportedBook(
            QStringLiteral("la tabella Rubrica è WITHOUT ROWID: i suoi record non hanno il numero "
                           "con cui il programma li distingue."));
    for (const QString &field : AddressRecord::FieldNames) {
        if (!found.contains(field, Qt::CaseInsensitive))
            throw StoreError::fromNumber(StoreError::FieldNotFound,
                                         QStringLiteral("Manca il campo %1.").arg(field));
    }

    Statement index(db_, "SELECT i.name FROM pragma_index_list('Rubrica') AS l "
                         "JOIN pragma_index_info(l.name) AS i "
                         "WHERE l.name = 'Nome' COLLATE NOCASE AND i.seqno = 0");
    if (!index.step() || index.text(0).compare(QLatin1String("Nome"), Qt::CaseInsensitive) != 0)
        throw StoreError::fromNumber(StoreError::NotAnIndex,
                                     QStringLiteral("Manca l'indice Nome sul campo Nome."));

    // The program makes no triggers and cannot vouch for what they would do on every save.
    Statement triggers(db_, "SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                            "AND tbl_name = 'Rubrica' COLLATE NOCASE ORDER BY name");
    QStringList triggerNames;
    while (triggers.step())
        triggerNames << triggers.text(0);
    if (!triggerNames.isEmpty())
        throw unsupportedBook(
            QStringLiteral("la tabella Rubrica ha dei trigger, che il programma non crea e che "
                           "scatterebbero a ogni salvataggio: %1.")
                .arg(quotedList(triggerNames)));
}

void Database::verifyIntact()
{
    Statement check(db_, "PRAGMA quick_check(1)");
    if (check.step() && check.text(0) != QLatin1String("ok"))
        throw StoreError::fromNumber(
            StoreError::UnrecognizedFormat,
            QStringLiteral("(SQLite: %1)").arg(check.text(0).simplified()));
}

QString Database::schemaSql()
{
    QFile file(QStringLiteral(":/store/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError::fromNumber(StoreError::Reserved,
                                     QStringLiteral("Schema dell'agenda non disponibile."));
    return QString::fromUtf8(file.readAll());
}

void Database::create(const QString &path)
{
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
        throw StoreError::fromNumber(
            StoreError::CannotOpen, QStringLiteral("Il file esiste già e non viene sovrascritto."));
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(sqliteFileName(path).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = harden(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, schemaSql().toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error = StoreError::fromSqlite(rc, db);
        sqlite3_close(db);
        QFile::remove(path);
        throw error;
    }
    sqlite3_close(db);
}
