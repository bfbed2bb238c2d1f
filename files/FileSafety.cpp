// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes all of the bytes, or false with errno.
bool writeAll(int descriptor, const char *bytes, qsizetype size)
{
    // A short write moves on by what was written and an interrupted one is retried; a write of
    // nothing counts as failure, so the loop cannot spin forever.
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::write(descriptor, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Builds the hidden prefix shared by temporaryName and removeLeftovers, so a name made by one is
// always found by the other: for "/home/u/Agenda.db" and kind "tmp" it gives ".Agenda.db.tmp-".
QString leftoverPrefix(const QString &besidePath, const QString &kind)
{
    return QLatin1Char('.') + QFileInfo(besidePath).fileName() + QLatin1Char('.') + kind +
           QLatin1Char('-');
}

} // namespace

bool FileSafety::syncFile(int descriptor)
{
    return ::fsync(descriptor) == 0;
}

bool FileSafety::syncFile(const QString &path)
{
    const int descriptor = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    const bool synced = syncFile(descriptor);
    // Saved before close, so the caller sees the errno of fsync and not one left by close.
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

bool FileSafety::syncFolder(const QString &folder)
{
    const int descriptor = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const int rc = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    // Folder fsync fails with EINVAL where the file system cannot sync folders and with EROFS on a
    // read-only one; both count as done, with errno still holding the code.
    return rc == 0 || error == EINVAL || error == EROFS;
}

bool FileSafety::linkOrCopy(const QString &from, const QString &to, int &error)
{
    if (::link(encoded(from).constData(), encoded(to).constData()) == 0)
        return true;
    error = errno;
    // Only these errors mean that hard links cannot be made here (EXDEV is another device); any
    // other, such as EEXIST, is returned as it is, with no copy tried.
    if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS &&
        error != EXDEV)
        return false;
    // No hard links here: a copy, synced; O_EXCL never overwrites.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        // QFile reports no errno, so the failure to open the source is given as EIO.
        error = EIO;
        return false;
    }
    const int descriptor =
        ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        error = errno;
        return false;
    }
    bool written = true;
    while (written && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        written = writeAll(descriptor, chunk.constData(), chunk.size());
    }
    written = written && source.error() == QFileDevice::NoError && syncFile(descriptor);
    // Worked out before close, so close cannot change errno; when a QFile read error leaves errno
    // at zero, EIO is given instead.
    error = written ? 0 : (errno ? errno : EIO);
    ::close(descriptor);
    if (!written)
        QFile::remove(to);
    return written;
}

bool FileSafety::sameContents(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    // Files of different sizes give false without reading a byte.
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
        first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        // Both files are read in equal chunks, so each pair of chunks covers the same offsets.
        if (first.read(1 << 20) != second.read(1 << 20))
            return false;
    }
    return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
}

QString FileSafety::temporaryName(const QString &besidePath, const QString &kind)
{
    const QFileInfo beside(besidePath);
    // A random 32-bit value as exactly eight lowercase hex digits, zero-padded.
    return beside.absolutePath() + QLatin1Char('/') + leftoverPrefix(besidePath, kind) +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                    QLatin1Char('0'));
}

bool FileSafety::isTemporaryName(const QString &fileName, const QString &kind, bool journal)
{
    const QString suffix = journal ? QStringLiteral("-journal") : QString();
    const QString marker = QLatin1Char('.') + kind + QLatin1Char('-');
    if (!fileName.startsWith(QLatin1Char('.')) || !fileName.endsWith(suffix))
        return false;
    const QString stem = fileName.chopped(suffix.size());
    // The marker must start at index 2 or later, leaving the leading dot and at least one
    // character of the name: ".a.tmp-0123abcd" has 15 characters, so at is 15 - 8 - 5 = 2.
    const qsizetype at = stem.size() - 8 - marker.size();
    if (at < 2 || stem.mid(at, marker.size()) != marker)
        return false;
    bool hex = false;
    stem.right(8).toUInt(&hex, 16);
    // A tail with a sign or a space is refused even when toUInt parses it, so only eight hex
    // digits match.
    return hex && !stem.right(8).contains(QLatin1Char('+')) && !stem.right(8).contains(u' ');
}

TemporaryFile::TemporaryFile(const QString &besidePath, const QString &kind)
{
    // A clash with an existing name is retried with a new random name, up to 100 times; any other
    // error stops at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = FileSafety::temporaryName(besidePath, kind);
        descriptor_ = ::open(encoded(path_).constData(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor_ >= 0 || errno != EEXIST)
            break;
    }
    if (descriptor_ < 0) {
        error_ = errno;
        return;
    }
    // Ours while we live; never waits, as the file is new.
    ::flock(descriptor_, LOCK_EX | LOCK_NB);
}

TemporaryFile::~TemporaryFile()
{
    if (descriptor_ < 0)
        return;
    // SQLite may have made "-journal" beside the file, so both are removed.
    if (!committed_) {
        ::unlink(encoded(path_).constData());
        ::unlink(encoded(path_ + QStringLiteral("-journal")).constData());
    }
    ::close(descriptor_); // releases the lock, after the file is gone
}

bool TemporaryFile::commit(const QString &target)
{
    // The data reaches the disk before the target name points at it.
    if (!FileSafety::syncFile(descriptor_))
        return false;
    if (::rename(encoded(path_).constData(), encoded(target).constData()) != 0)
        return false;
    committed_ = true;
    // The rename has already happened, so a failed folder sync still counts as committed.
    FileSafety::syncFolder(QFileInfo(target).absolutePath());
    return true;
}

int TemporaryFile::removeLeftovers(const QString &besidePath, const QString &kind)
{
    const QFileInfo beside(besidePath);
    const QString prefix = leftoverPrefix(besidePath, kind);
    const QStringList names =
        QDir(beside.absolutePath())
            .entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : names) {
        // Only our own names: the prefix and eight hex digits, or its journal.
        if (!FileSafety::isTemporaryName(name, kind) &&
            !FileSafety::isTemporaryName(name, kind, true))
            continue;
        const QString path = beside.absolutePath() + QLatin1Char('/') + name;
        // A journal's owner is its path without the eight characters of "-journal".
        const QString owner = path.endsWith(QLatin1String("-journal")) ? path.chopped(8) : path;
        const int descriptor =
            ::open(encoded(owner).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            // A journal whose file has gone is nobody's.
            if (errno == ENOENT && owner != path && ::unlink(encoded(path).constData()) == 0)
                ++removed;
            continue;
        }
        // A lock that cannot be taken means a running copy still owns the file, and it is left
        // alone; a journal is judged by the lock on its owner file.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            if (owner != path) {
                if (::unlink(encoded(path).constData()) == 0)
                    ++removed;
            } else if (::unlink(encoded(path).constData()) == 0) {
                ++removed;
                ::unlink(encoded(path + QStringLiteral("-journal")).constData());
            }
        }
        ::close(descriptor);
    }
    return removed;
}
