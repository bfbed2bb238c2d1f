/*
 * Converts a book in the Jet or ACE format, as JetContactSource recognizes it, into a new SQLite
 * book that takes the original's path. Every contact is read into a book made under a random
 * temporary name, in one transaction, and the file is synced. Only then is the original kept under
 * a backup name, checked to be unchanged since it was first seen, and the folder synced, before
 * the new book is renamed over it. NewBook removes the temporary book on any throw, and a failure
 * after the backup was made removes the backup again, since the original is still in place.
 */
#include "JetConversion.h"

#include "AddressRecord.h"

#include "../formats/FormatError.h"
#include "../formats/JetContactSource.h"
#include "BookLayout.h"
#include "Database.h"
#include "RecordInsert.h"
#include "StoreError.h"
#include "Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Progress is reported at every 1000th row and once more after the commit.
constexpr qint64 ProgressEveryRows = 1000;
// The backup names tried run from ".jet", then ".2.jet", up to ".1000.jet".
constexpr int MostBackupNames = 1000;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString backupName(const QString &bookPath, int n)
{
    // For "rubrica.db", n = 1 gives "rubrica.db.jet" and n = 3 gives "rubrica.db.3.jet".
    return n == 1 ? bookPath + QStringLiteral(".jet") : bookPath + QStringLiteral(".%1.jet").arg(n);
}

bool taken(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a dangling symbolic link would look free; isSymLink() counts it
    // as taken too.
    return info.exists() || info.isSymLink();
}

// Writes a file's data and, for a folder, its entries to the disk before going on. False with
// errno set when it cannot.
bool trySync(const QString &path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_CLOEXEC);
    const int rc = fd < 0 ? -1 : ::fsync(fd);
    // errno is saved before close(), which may set it again, and handed back to the caller
    // afterwards.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    errno = error;
    // Some file systems cannot sync a folder; its entries are then as safe as they can be.
    return rc == 0 || (folder && (error == EINVAL || error == EROFS));
}

void sync(const QString &path, bool folder)
{
    if (!trySync(path, folder))
        throw StoreError::fromNumber(StoreError::DiskError,
                                     QStringLiteral("(%1: %2)").arg(path, systemError(errno)));
}

// lstat describes a symbolic link itself, not its target, and a file rewritten in place differs in
// size or modification time even with the same inode.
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

// The new book until it takes the original's place: removed, with any journal, unless kept.
class NewBook
{
public:
    explicit NewBook(const QString &bookPath)
    {
        // The suffix is 8 zero-padded hex digits; a name already taken is drawn again, and
        // Database::create opens with O_EXCL, so a file that appears between the check and the
        // creation is refused, not overwritten.
        do {
            path_ = bookPath +
                    QStringLiteral(".conversione-%1")
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        } while (taken(path_));
    }
    ~NewBook()
    {
        // SQLite's rollback journal beside the book is removed with it.
        if (!kept_) {
            QFile::remove(path_);
            QFile::remove(path_ + QStringLiteral("-journal"));
        }
    }
    NewBook(const NewBook &) = delete;
    NewBook &operator=(const NewBook &) = delete;

    const QString &path() const { return path_; }
    void keep() { kept_ = true; }

private:
    QString path_;
    bool kept_ = false;
};

StoreError folderNotWritable(const QString &folder, const QString &detail)
{
    return StoreError(StoreError::ReadOnly,
                      QStringLiteral("Impossibile scrivere nella cartella \"%1\" %2. La cartella "
                                     "deve essere scrivibile: dare all'utente il permesso di "
                                     "scrivervi, oppure spostare l'agenda in una cartella "
                                     "scrivibile, e riavviare.")
                          .arg(QDir::toNativeSeparators(folder), detail));
}

// Copies the original where the file system has no hard links; O_EXCL never overwrites.
bool copyTo(const QString &from, const QString &to, int &error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        error = EIO;
        return false;
    }
    const int fd =
        ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool written = true;
    // The copy goes 1 MiB at a time; the inner loop repeats write() until the whole chunk is out,
    // retrying on EINTR, since a write may take only part of it.
    while (written && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        for (qsizetype done = 0; written && done < chunk.size();) {
            const ssize_t n = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (n < 0 && errno != EINTR)
                written = false;
            else if (n > 0)
                done += n;
        }
    }
    // fsync makes the copy count as kept only once its bytes are on the disk; errno is read at
    // once, because only a failure uses it.
    written = written && source.error() == QFileDevice::NoError && ::fsync(fd) == 0;
    error = errno;
    ::close(fd);
    // A half-written copy is removed, so its name does not pass for a backup.
    if (!written)
        QFile::remove(to);
    return written;
}

// Keeps the original under the first free backup name: a hard link to the same bytes where
// the file system allows it, else a synced copy.
QString keepOriginal(const QString &bookPath)
{
    const QString folder = QFileInfo(bookPath).absolutePath();
    const QByteArray book = QFile::encodeName(bookPath);
    bool linksWork = true;
    for (int n = 1; n <= MostBackupNames; ++n) {
        const QString candidate = backupName(bookPath, n);
        int error = 0;
        if (linksWork) {
            if (::link(book.constData(), QFile::encodeName(candidate).constData()) == 0)
                return candidate;
            error = errno;
            // These errors mean the file system gives no hard links, not that the name is taken:
            // from then on copies are made, and --n tries the same name again, so a first link
            // refused with EPERM still makes the copy "rubrica.db.jet".
            if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
                linksWork = false;
                --n;
                continue;
            }
        } else if (copyTo(bookPath, candidate, error)) {
            return candidate;
        }
        // The name is taken: the next number is tried.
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
    // Reached only when every name up to MostBackupNames was taken.
    throw StoreError(StoreError::CannotOpen,
                     QStringLiteral("Ci sono già %1 copie di riserva dell'agenda accanto: "
                                    "spostarne qualcuna e riavviare.")
                         .arg(MostBackupNames));
}

// Why a write to the new book failed, with what the user can do about it.
StoreError writeFailed(const StoreError &error, const QString &folder)
{
    // Errors of opening or writing the new book are turned into advice on the folder or on free
    // space; any other error passes unchanged.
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
    return JetContactSource::isJetFile(bookPath_);
}

QString JetConversion::backupPath() const
{
    for (int n = 1; n <= MostBackupNames; ++n) {
        if (!taken(backupName(bookPath_, n)))
            return backupName(bookPath_, n);
    }
    // When every name up to MostBackupNames is taken, this gives the name just past them.
    return backupName(bookPath_, MostBackupNames + 1);
}

QString JetConversion::placeholderName(qint64 n)
{
    return QStringLiteral("(senza nome %1)").arg(n);
}

JetConversion::Result JetConversion::run(const Progress &progress)
{
    const QString folder = QFileInfo(bookPath_).absolutePath();
    // Taken before anything is read, to be compared just before the rename.
    const FileIdentity original = FileIdentity::of(bookPath_);
    if (!QFileInfo::exists(bookPath_))
        throw StoreError::fromNumber(StoreError::FileNotFound);
    if (!needed())
        throw StoreError::fromNumber(StoreError::UnrecognizedFormat,
                                     QStringLiteral("Non è nel formato Jet o ACE: non c'è "
                                                    "niente da convertire."));
    Result result;
    // Declared outside the try, so the temporary book lives until the rename and is removed on
    // every exception thrown on the way.
    NewBook newBook(bookPath_);
    try {
        // The source, the connection and the transaction end with this block, so the new book is
        // closed before it is synced and renamed.
        JetContactSource source(bookPath_);
        Database::create(newBook.path());
        Database db(newBook.path());
        Transaction transaction(db.handle());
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
        transaction.commit();
        if (progress)
            progress(source.progressDone(), source.progressTotal());
    } catch (const FormatError &error) {
        // A source that cannot be read is reported as a format the program does not recognize,
        // with what the user can do about it.
        throw StoreError(StoreError::UnrecognizedFormat,
                         error.message() +
                             QStringLiteral(" Aprirlo con il programma che lo ha creato, "
                                            "ripararlo o esportarne la tabella Rubrica, e "
                                            "riprovare."));
    } catch (const StoreError &error) {
        throw writeFailed(error, folder);
    }
    // The new book is on the disk before the original is touched.
    sync(newBook.path(), false);

    // The backup is made before the rename, so the original's bytes stay under the backup name
    // once the new book replaces the original's path.
    result.backupPath = keepOriginal(bookPath_);
    try {
        // The original must still be the file that was read: another copy of the program may
        // have converted it meanwhile.
        if (!(FileIdentity::of(bookPath_) == original))
            throw StoreError(StoreError::RecordDeleted,
                             QStringLiteral("L'agenda è stata cambiata da un altro programma "
                                            "durante la conversione: riavviare."));
        // The backup's folder entry reaches the disk before the rename changes the same folder.
        sync(folder, true);
        if (::rename(QFile::encodeName(newBook.path()).constData(),
                     QFile::encodeName(bookPath_).constData()) != 0)
            throw StoreError::fromNumber(StoreError::DiskError,
                                         QStringLiteral("(%1)").arg(systemError(errno)));
    } catch (...) {
        // The original is still in its place, so the backup would only be a stray duplicate.
        QFile::remove(result.backupPath);
        throw;
    }
    // From here NewBook's destructor removes nothing.
    newBook.keep();
    // The new book is in place: a folder that cannot be synced now changes nothing the user
    // could act on.
    trySync(folder, true);
    return result;
}
