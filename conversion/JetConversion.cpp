// SPDX-License-Identifier: GPL-3.0-or-later
#include "JetConversion.h"

#include "../files/FileSafety.h"
#include "../formats/FormatError.h"
#include "../formats/JetChildSource.h"
#include "../store/AddressRecord.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/DeferredIndexes.h"
#include "../store/RecordInsert.h"
#include "../store/StoreError.h"
#include "../store/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ProgressEveryRows = 1000;
constexpr int MostBackupNames = 1000;
// The temporary name of the new book beside the original, until it takes the original's place.
const QString NewBookKind = QStringLiteral("conversione");

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString backupName(const QString &bookPath, int n)
{
    return n == 1 ? bookPath + QStringLiteral(".jet") : bookPath + QStringLiteral(".%1.jet").arg(n);
}

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void sync(const QString &path, bool folder)
{
    if (!(folder ? FileSafety::syncFolder(path) : FileSafety::syncFile(path)))
        throw StoreError::fromNumber(StoreError::DiskError,
                                     QStringLiteral("(%1: %2)").arg(path, systemError(errno)));
}

struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const QString &path)
    {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return {};
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// A kept original of this very book already beside it: a conversion killed after keeping it
// and before taking its place. Found again rather than kept twice.
QString keptAlready(const QString &bookPath)
{
    for (int n = 1; n <= MostBackupNames; ++n) {
        const QString candidate = backupName(bookPath, n);
        if (!taken(candidate))
            return {};
        const QFileInfo info(candidate);
        if (!info.isSymLink() && info.isFile() && FileSafety::sameContents(bookPath, candidate))
            return candidate;
    }
    return {};
}

StoreError folderNotWritable(const QString &folder, const QString &detail)
{
    return StoreError(StoreError::ReadOnly,
                      QStringLiteral("Impossibile scrivere nella cartella \"%1\" %2. La cartella "
                                     "deve essere scrivibile: dare all'utente il permesso di "
                                     "scrivervi, oppure spostare l'agenda in una cartella "
                                     "scrivibile, e riavviare.")
                          .arg(QDir::toNativeSeparators(folder), detail));
}

// Keeps the original under the first free backup name, a hard link to the same bytes where the
// file system allows it, else a synced copy; or finds it kept already.
QString keepOriginal(const QString &bookPath)
{
    if (const QString kept = keptAlready(bookPath); !kept.isEmpty())
        return kept;
    const QString folder = QFileInfo(bookPath).absolutePath();
    for (int n = 1; n <= MostBackupNames; ++n) {
        const QString candidate = backupName(bookPath, n);
        int error = 0;
        if (FileSafety::linkOrCopy(bookPath, candidate, error))
            return candidate;
        if (error == EEXIST)
            continue;
        if (error == EACCES || error == EROFS)
            throw folderNotWritable(folder, QStringLiteral("per conservare l'originale"));
        if (error == ENOSPC || error == EDQUOT)
            throw StoreError::fromNumber(StoreError::DiskFull,
                                         QStringLiteral("Liberare spazio e riavviare."));
        throw StoreError::fromNumber(
            StoreError::DiskError,
            QStringLiteral("Impossibile conservare l'originale come \"%1\": %2.")
                .arg(QDir::toNativeSeparators(candidate), systemError(error)));
    }
    throw StoreError(StoreError::CannotOpen,
                     QStringLiteral("Ci sono già %1 copie di riserva dell'agenda accanto: "
                                    "spostarne qualcuna e riavviare.")
                         .arg(MostBackupNames));
}

// Why a write to the new book failed, with what the user can do about it.
StoreError writeFailed(const StoreError &error, const QString &folder)
{
    switch (error.Number()) {
    case StoreError::ReadOnly:
    case StoreError::CannotOpen:
        return folderNotWritable(folder, QStringLiteral("per creare la nuova agenda"));
    case StoreError::DiskFull:
    case StoreError::DiskError:
        return StoreError(error.Number(),
                          error.Description() +
                              QStringLiteral(" Liberare spazio sul disco e riavviare."));
    default:
        return error;
    }
}

} // namespace

JetConversion::JetConversion(const QString &bookPath) : bookPath_(bookPath) {}

bool JetConversion::needed() const
{
    return JetChildSource::isJetFile(bookPath_);
}

QString JetConversion::backupPath() const
{
    if (const QString kept = keptAlready(bookPath_); !kept.isEmpty())
        return kept;
    for (int n = 1; n <= MostBackupNames; ++n) {
        if (!taken(backupName(bookPath_, n)))
            return backupName(bookPath_, n);
    }
    return backupName(bookPath_, MostBackupNames + 1);
}

QString JetConversion::placeholderName(qint64 n)
{
    return QStringLiteral("(senza nome %1)").arg(n);
}

JetConversion::Result JetConversion::run(const Progress &progress)
{
    const QString folder = QFileInfo(bookPath_).absolutePath();
    const FileIdentity original = FileIdentity::of(bookPath_);
    if (!QFileInfo::exists(bookPath_))
        throw StoreError::fromNumber(StoreError::FileNotFound);
    if (!needed())
        throw StoreError::fromNumber(StoreError::UnrecognizedFormat,
                                     QStringLiteral("Non è nel formato Jet o ACE: non c'è "
                                                    "niente da convertire."));
    Result result;
    // What a conversion killed before left, that no running copy holds.
    TemporaryFile::removeLeftovers(bookPath_, NewBookKind);
    TemporaryFile newBook(bookPath_, NewBookKind);
    if (!newBook.isOpen())
        throw writeFailed(StoreError::fromNumber(newBook.error() == ENOSPC ? StoreError::DiskFull
                                                                           : StoreError::ReadOnly),
                          folder);
    try {
        JetChildSource source(bookPath_);
        Database::create(newBook.path(), Database::Creation::IntoEmptyFile);
        Database db(newBook.path());
        Transaction transaction(db.handle());
        DeferredIndexes indexes(db);
        RecordInsert insert(db, BookLayout(db).hasKeyColumn());
        ContactRecord record;
        while (source.next(record)) {
            // A row without a name is kept under a name the user can find with Trova and
            // correct; one that would show as empty counts as nameless, as in an import.
            if (AddressRecord::nameShowsEmpty(record.nome))
                record.nome = placeholderName(++result.nameless);
            insert.add({record.nome, record.indirizzo, record.telefono, record.email});
            ++result.rows;
            if (progress && result.rows % ProgressEveryRows == 0)
                progress(source.progressDone(), source.progressTotal());
        }
        indexes.rebuild([&] {
            if (progress)
                progress(source.progressDone(), source.progressTotal());
        });
        transaction.commit();
        if (progress)
            progress(source.progressDone(), source.progressTotal());
    } catch (const FormatError &error) {
        throw StoreError(StoreError::UnrecognizedFormat,
                         error.message() +
                             QStringLiteral(" Aprirlo con il programma che lo ha creato, "
                                            "ripararlo o esportarne la tabella Rubrica, e "
                                            "riprovare."));
    } catch (const StoreError &error) {
        throw writeFailed(error, folder);
    }
    // The new book takes the user's file's place, and its mode with it.
    QFile::setPermissions(newBook.path(), QFile::permissions(bookPath_));
    sync(newBook.path(), false);

    const bool keptBefore = !keptAlready(bookPath_).isEmpty();
    result.backupPath = keepOriginal(bookPath_);
    try {
        // The original must still be the file that was read: another copy of the program may
        // have converted it meanwhile.
        if (!(FileIdentity::of(bookPath_) == original))
            throw StoreError(StoreError::RecordDeleted,
                             QStringLiteral("L'agenda è stata cambiata da un altro programma "
                                            "durante la conversione: riavviare."));
        // The kept original's name is on the disk before the original's own name goes.
        sync(folder, true);
        // The new book is in place once renamed; a folder that cannot be synced after that
        // changes nothing the user could act on.
        if (!newBook.commit(bookPath_))
            throw StoreError::fromNumber(StoreError::DiskError,
                                         QStringLiteral("(%1)").arg(systemError(errno)));
    } catch (...) {
        if (!keptBefore)
            QFile::remove(result.backupPath);
        throw;
    }
    return result;
}
