#include "LockHolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

#ifdef __linux__
#include <fcntl.h>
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
    LockHolder holder;
#ifdef __linux__
    const char *file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!file || !*file)
        return holder;
    const int fd = descriptorOf(QFileInfo(QString::fromUtf8(file)).canonicalFilePath());
    const pid_t pid = fd >= 0 ? conflictingProcess(fd) : 0;
    if (pid == 0)
        return holder; // let go meanwhile, or a lock of another kind: who is not known
    holder.pid_ = pid;
    holder.program_ = programOf(pid);
    if (holder.program_ == QLatin1String("QuindoloAgenda1_0"))
        holder.kind_ = Kind::OurWindow;
    else if (holder.program_ == QLatin1String("agenda-tool"))
        holder.kind_ = Kind::OurTool;
    else
        holder.kind_ = Kind::OtherProgram;
#else
    Q_UNUSED(db);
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
