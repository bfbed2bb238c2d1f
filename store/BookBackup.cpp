#include "BookBackup.h"

#include "Database.h"
#include "StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct ConnectionCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Finishing releases the source's read lock; the result of the copy is read before that.
struct BackupFinisher
{
    void operator()(sqlite3_backup *backup) const { sqlite3_backup_finish(backup); }
};
using Backup = std::unique_ptr<sqlite3_backup, BackupFinisher>;

StoreError failure(const QString &sentence, int resultCode, sqlite3 *db)
{
    const StoreError error = StoreError::fromSqlite(resultCode, db);
    return StoreError(error.Number(), sentence + QLatin1Char(' ') + error.Description());
}

bool syncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

void BookBackup::copy(const Database &source, const QString &target)
{
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() &&
        targetInfo.canonicalFilePath() == QFileInfo(source.path()).canonicalFilePath())
        throw StoreError(
            StoreError::CannotOpen,
            QStringLiteral("La copia di sicurezza non può sostituire l'agenda stessa."));
    if (targetInfo.isDir())
        throw StoreError(
            StoreError::CannotOpen,
            QStringLiteral("Impossibile scrivere la copia: %1 è una cartella.").arg(target));

    // Made beside the target, so the final rename stays on one file system. Like the
    // temporary file, the copy is readable by its owner only.
    QTemporaryFile partial(targetInfo.absolutePath() + QStringLiteral("/.") +
                           targetInfo.fileName() + QStringLiteral(".XXXXXX"));
    if (!partial.open())
        throw StoreError(StoreError::ReadOnly,
                         QStringLiteral("Impossibile scrivere la copia nella cartella %1: %2")
                             .arg(targetInfo.absolutePath(), partial.errorString()));
    partial.close();

    sqlite3 *rawCopy = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(partial.fileName()).constData(), &rawCopy,
                             SQLITE_OPEN_READWRITE, nullptr);
    Connection copy(rawCopy);
    if (rc == SQLITE_OK)
        rc = Database::prepareConnection(copy.get());
    if (rc != SQLITE_OK)
        throw failure(QStringLiteral("Impossibile creare la copia di sicurezza."), rc, copy.get());
    sqlite3_extended_result_codes(copy.get(), 1);

    {
        Backup backup(sqlite3_backup_init(copy.get(), "main", source.handle(), "main"));
        if (!backup)
            throw failure(QStringLiteral("Impossibile avviare la copia di sicurezza."),
                          sqlite3_errcode(copy.get()), copy.get());
        // All pages in one step: one read lock over the whole copy, so it is of one moment of
        // the file, and a save in the window waits (its usual lock wait) only while it runs.
        rc = sqlite3_backup_step(backup.get(), -1);
        if (rc != SQLITE_DONE) {
            backup.reset();
            throw failure(QStringLiteral("Copia di sicurezza non riuscita."), rc,
                          rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? source.handle() : copy.get());
        }
        backup.reset();
        rc = sqlite3_errcode(copy.get());
        if (rc != SQLITE_OK)
            throw failure(QStringLiteral("Copia di sicurezza non riuscita."), rc, copy.get());
    }
    rc = sqlite3_close(copy.release());
    if (rc != SQLITE_OK)
        throw failure(QStringLiteral("Copia di sicurezza non riuscita."), rc, nullptr);

    if (std::rename(QFile::encodeName(partial.fileName()).constData(),
                    QFile::encodeName(targetInfo.absoluteFilePath()).constData()) != 0)
        throw StoreError(StoreError::ReadOnly,
                         QStringLiteral("Impossibile dare alla copia il nome %1: %2")
                             .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // The finished copy has its own name now; nothing is left for the temporary file to remove.
    partial.setAutoRemove(false);
    // The new name is on the disk only once its folder is: a copy reported as made survives a
    // power cut.
    if (!syncFolder(targetInfo.absolutePath()))
        throw StoreError(
            StoreError::DiskError,
            QStringLiteral("Impossibile completare la copia nella cartella %1: %2")
                .arg(targetInfo.absolutePath(), QString::fromLocal8Bit(std::strerror(errno))));
}
