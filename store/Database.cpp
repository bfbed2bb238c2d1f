// SPDX-License-Identifier: GPL-3.0-or-later
#include "Database.h"

#include "AddressRecord.h"
#include "BookIdentity.h"
#include "LockWait.h"
#include "Statement.h"
#include "StoreError.h"
#include "WriteGuard.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// The shape of the book checked last in this process, and whether the write guard passed on it:
// opening the same file again (Aggiorna, the next window) with the same schema cookie takes them
// as they were. SQLite changes the cookie with every change to the schema, whoever makes it, and
// trusts it itself to know when its prepared statements are out of date.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    // When the file was made, where the file system keeps it: an inode number freed by a file
    // removed may come back with the next file made.
    qint64 bornSeconds = 0;
    quint32 bornNanoseconds = 0;

    bool operator==(const FileIdentity &) const = default;
};

struct CheckedSchema
{
    FileIdentity file;
    qint64 cookie = 0;
    Database::Shape shape;
    bool writable = false;
};
std::mutex checkedMutex;
std::optional<CheckedSchema> lastChecked;

// The file as the system knows it, whatever name led to it.
std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct statx info
    {
    };
    if (::statx(AT_FDCWD, sqliteFileName(path).constData(), 0, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    FileIdentity file{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, 0, 0};
    if (info.stx_mask & STATX_BTIME) {
        file.bornSeconds = info.stx_btime.tv_sec;
        file.bornNanoseconds = info.stx_btime.tv_nsec;
    }
    return file;
}

} // namespace

namespace {

// Refuses what an address book never needs and a hostile file could use: writes to the
// schema's inner tables, and functions with side effects run from the schema.
int harden(sqlite3 *db)
{
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    return rc;
}

// A commit ends with the journal's removal; EXTRA also syncs the folder after it, so a power
// cut just after a save was reported cannot bring the journal back and undo it. The pragma
// reads the schema: on a book already read it waits for no lock.
int makeCommitsDurable(sqlite3 *db)
{
    return sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
}

} // namespace

int Database::prepareConnection(sqlite3 *db)
{
    const int rc = harden(db);
    return rc == SQLITE_OK ? makeCommitsDurable(db) : rc;
}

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
    lockWait_ = std::make_unique<LockWait>(db_, path, lockWaitMilliseconds_);
    try {
        if (!takeCheckedSchema())
            checkSchema();
        rc = makeCommitsDurable(db_);
        if (rc != SQLITE_OK)
            throw StoreError::fromSqlite(rc, db_, true);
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

bool Database::Shape::hasColumn(const QString &name) const
{
    return columns.contains(name, Qt::CaseInsensitive);
}

bool Database::Shape::hasIndexNamed(const QString &name) const
{
    return std::any_of(indexes.cbegin(), indexes.cend(), [&](const Index &index) {
        return index.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool Database::Shape::hasIndexOn(const QString &column, const QString &collation) const
{
    for (const Index &index : indexes) {
        if (!index.partial && index.firstColumn.compare(column, Qt::CaseInsensitive) == 0 &&
            index.collation.compare(collation, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool Database::Shape::hasUniqueIndexOn(const QString &column) const
{
    return std::any_of(indexes.cbegin(), indexes.cend(), [&](const Index &index) {
        return index.unique && !index.partial && index.keyColumns == 1 &&
               index.firstColumn.compare(column, Qt::CaseInsensitive) == 0;
    });
}

void Database::checkSchema()
{
    // Plain pragmas rather than their table-valued forms, which cost a virtual table each on a
    // new connection: opening is paid at every start and every Aggiorna. The first read also
    // tells a foreign or damaged file apart.
    Statement columns(db_, "PRAGMA table_info(\"Rubrica\")");
    while (columns.step())
        shape_.columns << columns.text(1);
    Statement indexList(db_, "PRAGMA index_list(\"Rubrica\")");
    while (indexList.step())
        shape_.indexes.append(
            {indexList.text(1), {}, {}, indexList.integer(4) != 0, indexList.integer(2) != 0});
    for (Shape::Index &index : shape_.indexes) {
        // An index name cannot be a parameter; it is quoted as an identifier.
        QString quoted = index.name;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        Statement info(
            db_, QStringLiteral("PRAGMA index_xinfo(\"%1\")").arg(quoted).toUtf8().constData());
        while (info.step()) {
            if (info.integer(0) == 0) {
                index.firstColumn = info.text(2);
                index.collation = info.text(4);
            }
            if (info.integer(5) != 0)
                ++index.keyColumns;
        }
    }
    // The book's identity, where the book has one: a table of another shape is not ours to use.
    Statement identityColumns(db_, "PRAGMA table_info(\"Agenda\")");
    bool identityHasId = false;
    while (identityColumns.step()) {
        shape_.hasIdentityTable = true;
        identityHasId |=
            identityColumns.text(1).compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0;
    }
    QStringList triggerNames;
    Statement triggers(db_, "SELECT name FROM sqlite_schema WHERE type = 'trigger' "
                            "AND tbl_name = 'Rubrica' COLLATE NOCASE");
    while (triggers.step())
        triggerNames << triggers.text(0);
    // A table WITHOUT ROWID has no row id to ask for.
    const bool withoutRowid =
        !shape_.columns.isEmpty() &&
        sqlite3_table_column_metadata(db_, "main", "Rubrica", "_rowid_", nullptr, nullptr, nullptr,
                                      nullptr, nullptr) != SQLITE_OK &&
        sqlite3_table_column_metadata(db_, "main", "Rubrica", "rowid", nullptr, nullptr, nullptr,
                                      nullptr, nullptr) != SQLITE_OK;
    const QStringList &found = shape_.columns;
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
    if (withoutRowid)
        throw unsupportedBook(
            QStringLiteral("la tabella Rubrica è WITHOUT ROWID: i suoi record non hanno il numero "
                           "con cui il programma li distingue."));
    for (const QString &field : AddressRecord::FieldNames) {
        if (!found.contains(field, Qt::CaseInsensitive))
            throw StoreError::fromNumber(StoreError::FieldNotFound,
                                         QStringLiteral("Manca il campo %1.").arg(field));
    }

    const bool nomeIndexed =
        std::any_of(shape_.indexes.cbegin(), shape_.indexes.cend(), [](const Shape::Index &index) {
            return index.name.compare(QLatin1String("Nome"), Qt::CaseInsensitive) == 0 &&
                   index.firstColumn.compare(QLatin1String("Nome"), Qt::CaseInsensitive) == 0;
        });
    if (!nomeIndexed)
        throw StoreError::fromNumber(StoreError::NotAnIndex,
                                     QStringLiteral("Manca l'indice Nome sul campo Nome."));

    // The details kept with the records: a table of that name must be ours, or is not touched.
    Statement detailColumns(db_, "PRAGMA table_info(\"Dettagli\")");
    QStringList detailFields;
    while (detailColumns.step())
        detailFields << detailColumns.text(1);
    shape_.hasDetailsTable = !detailFields.isEmpty();
    const auto hasAll = [&detailFields](std::initializer_list<const char *> fields) {
        return std::all_of(fields.begin(), fields.end(), [&](const char *field) {
            return detailFields.contains(QLatin1String(field), Qt::CaseInsensitive);
        });
    };
    // A record's lines in one row; or, in books of earlier versions, a row per line, which the
    // upgrade brings to the present layout.
    shape_.detailsInRows = shape_.hasDetailsTable && !hasAll({"UID", "Righe"}) &&
                           hasAll({"UID", "Posto", "Campo", "Testo", "Riga", "Versione"});
    if (shape_.hasDetailsTable && !shape_.detailsInRows && !hasAll({"UID", "Righe"}))
        throw unsupportedBook(
            QStringLiteral("la tabella Dettagli, dove il programma tiene i "
                           "dettagli dei contatti, non ha il campo %1.")
                .arg(hasAll({"UID"}) ? QStringLiteral("Righe") : QStringLiteral("UID")));
    if (shape_.hasIdentityTable && !identityHasId)
        throw unsupportedBook(QStringLiteral("la tabella Agenda, dove il programma tiene "
                                             "l'identità dell'agenda, non ha il campo Id."));

    // The program makes no triggers and cannot vouch for what they would do on every save.
    if (!triggerNames.isEmpty()) {
        triggerNames.sort();
        throw unsupportedBook(
            QStringLiteral("la tabella Rubrica ha dei trigger, che il programma non crea e che "
                           "scatterebbero a ogni salvataggio: %1. %2")
                .arg(
                    quotedList(triggerNames),
                    WriteGuard::howToRemove(db_, QStringLiteral("trigger"), triggerNames.first())));
    }
    keepCheckedSchema(false);
}

qint64 Database::schemaCookie() const
{
    // The first read of the file: it also tells a foreign or damaged file apart.
    Statement cookie(db_, "PRAGMA schema_version");
    return cookie.step() ? cookie.integer(0) : 0;
}

bool Database::takeCheckedSchema()
{
    const auto file = fileIdentity(path_);
    cookie_ = schemaCookie();
    if (!file)
        return false;
    const std::lock_guard lock(checkedMutex);
    if (!lastChecked || !(lastChecked->file == *file) || lastChecked->cookie != cookie_) {
        lastChecked.reset();
        return false;
    }
    shape_ = lastChecked->shape;
    return true;
}

void Database::keepCheckedSchema(bool writable)
{
    // A schema read inside a transaction may yet be rolled back, and its cookie come again with
    // another schema.
    if (!sqlite3_get_autocommit(db_))
        return;
    const auto file = fileIdentity(path_);
    if (!file)
        return;
    const std::lock_guard lock(checkedMutex);
    lastChecked = CheckedSchema{*file, cookie_, shape_, writable};
}

void Database::verifyWritable()
{
    {
        const std::lock_guard lock(checkedMutex);
        if (lastChecked && lastChecked->cookie == cookie_ && lastChecked->writable &&
            fileIdentity(path_) == lastChecked->file)
            return;
    }
    WriteGuard::verify(db_);
    keepCheckedSchema(true);
}

void Database::reloadShape()
{
    shape_ = Shape();
    cookie_ = schemaCookie();
    checkSchema();
}

void Database::exec(const char *sql)
{
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db_);
}

Database::BulkMode::BulkMode(Database &database) : database_(database)
{
    Statement size(database_.handle(), "PRAGMA main.cache_size");
    savedCacheSize_ = size.step() ? size.integer(0) : -2000;
    database_.exec("PRAGMA main.cache_size = -65536");
}

Database::BulkMode::~BulkMode()
{
    // Nothing is lost if this fails: the connection keeps the larger cache.
    const QByteArray sql = "PRAGMA main.cache_size = " + QByteArray::number(savedCacheSize_);
    sqlite3_exec(database_.handle(), sql.constData(), nullptr, nullptr, nullptr);
}

void Database::verifyIntact()
{
    Statement check(db_, "PRAGMA quick_check(1)");
    if (check.step() && check.text(0) != QLatin1String("ok"))
        throw StoreError(StoreError::UnrecognizedFormat,
                         QStringLiteral("Il file dell'agenda è danneggiato: una parte non si può "
                                        "leggere."),
                         QStringLiteral("SQLite quick_check: %1").arg(check.text(0).simplified()));
}

QString Database::schemaSql()
{
    QFile file(QStringLiteral(":/store/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError::fromNumber(StoreError::Reserved,
                                     QStringLiteral("Schema dell'agenda non disponibile."));
    return QString::fromUtf8(file.readAll());
}

void Database::create(const QString &path, Creation creation)
{
    const QFileInfo info(path);
    if (creation == Creation::IntoEmptyFile
            ? (info.isSymLink() || !info.isFile() || info.size() != 0)
            : (info.exists() || info.isSymLink()))
        throw StoreError::fromNumber(
            StoreError::CannotOpen, QStringLiteral("Il file esiste già e non viene sovrascritto."));
    // An address book is personal data: readable by its owner only, as a backup is. The file is
    // made here with that mode, never over one that appeared meanwhile; SQLite gives its
    // journal the same mode. An empty file handed in was made by its owner, with its own mode.
    if (creation == Creation::NewFile) {
        const int made = ::open(sqliteFileName(path).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0)
            throw StoreError::fromNumber(
                StoreError::CannotOpen,
                QStringLiteral("(%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
        ::close(made);
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(sqliteFileName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK)
        rc = prepareConnection(db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, schemaSql().toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        try {
            BookIdentity::makeFor(db);
        } catch (const StoreError &) {
            rc = sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errcode(db) : SQLITE_ERROR;
        }
    }
    if (rc != SQLITE_OK) {
        StoreError error = StoreError::fromSqlite(rc, db);
        sqlite3_close(db);
        QFile::remove(path);
        throw error;
    }
    sqlite3_close(db);
}
