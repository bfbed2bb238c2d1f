// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookBackup.h"

#include "../files/FileSafety.h"
#include "Database.h"
#include "StoreError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const QString PartialKind = QStringLiteral("copia");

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

    // What a backup killed before left beside the target, that no running copy holds.
    TemporaryFile::removeLeftovers(targetInfo.absoluteFilePath(), PartialKind);
    // Made beside the target, so the final rename stays on one file system. Like the
    // temporary file, the copy is readable by its owner only.
    TemporaryFile partial(targetInfo.absoluteFilePath(), PartialKind);
    if (!partial.isOpen())
        throw StoreError(StoreError::ReadOnly,
                         QStringLiteral("Impossibile scrivere la copia nella cartella %1: %2")
                             .arg(targetInfo.absolutePath(),
                                  QString::fromLocal8Bit(std::strerror(partial.error()))));

    sqlite3 *rawCopy = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(partial.path()).constData(), &rawCopy,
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

    if (!partial.commit(targetInfo.absoluteFilePath()))
        throw StoreError(StoreError::ReadOnly,
                         QStringLiteral("Impossibile dare alla copia il nome %1: %2")
                             .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
}
