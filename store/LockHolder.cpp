// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockHolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <sqlite3.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

#ifdef __linux__
// SQLite's lock bytes in a rollback-journal book: the pending byte, the reserved byte and the
// shared range after them. A writer holds one of them; a reader holds the shared range.
constexpr off_t PendingByte = 0x40000000;
constexpr off_t LockBytes = 2 + 510;

// The descriptor of this process open on the file, found by its path; -1 if none.
int descriptorOf(const QString &canonicalPath)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == canonicalPath)
            return name.toInt();
    }
    return -1;
}

// The process holding a lock over the lock bytes that a write of ours would need; 0 if none.
// A lock of this process never conflicts with itself, so only another process is found.
pid_t conflictingProcess(int fd)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = PendingByte;
    lock.l_len = LockBytes;
    if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
        return 0;
    return lock.l_pid > 0 ? lock.l_pid : 0;
}

// The program a process runs: its executable's name, or the name it gives itself when the
// executable cannot be read (another user's process).
QString programOf(pid_t pid)
{
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const QString exe = QFileInfo(proc + QStringLiteral("exe")).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(proc + QStringLiteral("comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}
#endif

} // namespace

LockHolder LockHolder::of(sqlite3 *db)
{
#ifdef __linux__
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return {};
    const int fd = descriptorOf(QFileInfo(QString::fromUtf8(file)).canonicalFilePath());
    // No conflicting lock: let go meanwhile, or a lock of another kind; who is not known.
    return ofProcess(fd >= 0 ? conflictingProcess(fd) : 0);
#else
    Q_UNUSED(db);
    return {};
#endif
}

LockHolder LockHolder::of(const QString &path)
{
#ifdef __linux__
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Each line: "1: POSIX  ADVISORY  WRITE 1234 08:02:131 1073741824 1073742335", the device's
    // major and minor numbers in hexadecimal; a waiting request has "->" after the number.
    const QByteArray device = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(qulonglong(info.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    // Read whole: the file tells no size. Bounded: it lists every lock of the machine.
    const QByteArray table = locks.read(4 << 20);
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] == "->" || fields[5] != device)
            continue;
        bool isNumber = false;
        const qint64 pid = fields[4].toLongLong(&isNumber);
        if (isNumber && pid > 0 && pid != qint64(::getpid()))
            return ofProcess(pid);
    }
#else
    Q_UNUSED(path);
#endif
    return {};
}

LockHolder LockHolder::ofProcess(qint64 pid)
{
    LockHolder holder;
#ifdef __linux__
    if (pid <= 0)
        return holder;
    holder.pid_ = pid;
    holder.program_ = programOf(pid_t(pid));
    if (holder.program_ == QLatin1String("QuindoloAgenda1_0"))
        holder.kind_ = Kind::OurWindow;
    else if (holder.program_ == QLatin1String("agenda-tool"))
        holder.kind_ = Kind::OurTool;
    else
        holder.kind_ = Kind::OtherProgram;
#else
    Q_UNUSED(pid);
#endif
    return holder;
}

QString LockHolder::description() const
{
    switch (kind_) {
    case Kind::OurWindow:
        return QStringLiteral("un'altra copia di QuindoloAgenda (processo %1)").arg(pid_);
    case Kind::OurTool:
        return QStringLiteral("agenda-tool, lo strumento di QuindoloAgenda (processo %1)")
            .arg(pid_);
    case Kind::OtherProgram:
        return program_.isEmpty()
                   ? QStringLiteral("un altro programma (processo %1)").arg(pid_)
                   : QStringLiteral("un altro programma, %1 (processo %2)").arg(program_).arg(pid_);
    case Kind::Unknown:
        break;
    }
    // Who it is cannot be told (the lock was let go meanwhile, or is not of the usual kind):
    // both are named, so that the user looks for either.
    return QStringLiteral("un altro programma o da un'altra copia di QuindoloAgenda");
}
