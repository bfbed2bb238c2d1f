#include "LockHolder.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine(256).trimmed();
}

} // namespace

QString LockHolder::of(const QString &path)
{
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
        if (!isNumber || pid <= 0 || pid == qint64(::getpid()))
            continue;
        // The system keeps the first 15 bytes of a program's name.
        const QByteArray name = firstLine(QStringLiteral("/proc/%1/comm").arg(pid));
        QString who = QString::fromUtf8(name);
        if (name.isEmpty())
            who = QStringLiteral("un altro programma");
        else if (name.startsWith("QuindoloAgenda"))
            who = QStringLiteral("un'altra copia del programma");
        return QStringLiteral("%1 (processo %2)").arg(who).arg(pid);
    }
    return {};
}
