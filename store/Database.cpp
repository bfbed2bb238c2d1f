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
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                                   access | SQLITE_OPEN_NOMUTEX, nullptr);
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
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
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
