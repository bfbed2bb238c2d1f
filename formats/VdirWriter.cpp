// SPDX-License-Identifier: GPL-3.0-or-later
#include "VdirWriter.h"

#include "../files/FileSafety.h"
#include "VCardWriter.h"
#include "WriteFailure.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString CardKind = QStringLiteral("scheda");

} // namespace

VdirWriter::VdirWriter(QString folder, int version, const QString &bookIdentity)
    : folder_(std::move(folder)), version_(version),
      listName_(QStringLiteral(".agenda-%1.elenco").arg(bookIdentity))
{
    if (!QDir().mkpath(folder_))
        throw FormatError(QStringLiteral("impossibile creare la cartella %1.").arg(folder_));
    folderDescriptor_ =
        ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor_ < 0)
        throw FormatError(QStringLiteral("impossibile aprire la cartella %1: %2.")
                              .arg(folder_, WriteFailure::cause(errno)));
    removeLeftovers();
}

VdirWriter::~VdirWriter()
{
    if (folderDescriptor_ >= 0) {
        ::fsync(folderDescriptor_); // the cards' names, as their data, on the disk
        ::close(folderDescriptor_);
    }
}

void VdirWriter::removeLeftovers()
{
    // Cards an export killed half-way left under their temporary names, that no running export
    // holds locked.
    const QStringList names =
        QDir(folder_).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!FileSafety::isTemporaryName(name, CardKind))
            continue;
        const QByteArray encoded = QFile::encodeName(name);
        const int descriptor =
            ::openat(folderDescriptor_, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderDescriptor_, encoded.constData(), 0);
        ::close(descriptor);
    }
}

QString VdirWriter::fileNameOf(const QString &uid)
{
    // A UID a card brought may be any text: only one made of plain letters, digits and a few
    // marks names its file as it is; any other gets a name made from it, which can never reach
    // outside the folder or hide as a dot file.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9@._+-]{0,127}$"));
    if (plain.match(uid).hasMatch())
        return uid + QStringLiteral(".vcf");
    return QUuid::createUuidV5(QUuid(), uid).toString(QUuid::WithoutBraces) +
           QStringLiteral(".vcf");
}

void VdirWriter::writeInFolder(const QString &name, const QByteArray &bytes)
{
    const QString shown = QDir(folder_).filePath(name);
    const QByteArray temporary =
        QFile::encodeName(QFileInfo(FileSafety::temporaryName(name, CardKind)).fileName());
    const int descriptor = ::openat(folderDescriptor_, temporary.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2.").arg(shown, WriteFailure::cause(errno)));
    // Held, and locked, until the file has its name: see removeLeftovers().
    const auto close = qScopeGuard([descriptor] { ::close(descriptor); });
    ::flock(descriptor, LOCK_EX | LOCK_NB);
    auto failed = [&](int error) {
        ::unlinkat(folderDescriptor_, temporary.constData(), 0);
        return FormatError(
            QStringLiteral("impossibile scrivere %1: %2.").arg(shown, WriteFailure::cause(error)));
    };
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(descriptor, bytes.constData() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw failed(wrote < 0 ? errno : EIO);
        done += wrote;
    }
    if (!FileSafety::syncFile(descriptor))
        throw failed(errno);
    // Replaces whatever had the name, a link included, without following it.
    if (::renameat(folderDescriptor_, temporary.constData(), folderDescriptor_,
                   QFile::encodeName(name).constData()) != 0)
        throw failed(errno);
}

void VdirWriter::write(const ContactRecord &record)
{
    QByteArray card;
    QBuffer buffer(&card);
    buffer.open(QIODevice::WriteOnly);
    VCardWriter(buffer, version_).write(record);
    buffer.close();
    const QString name = fileNameOf(record.uid);
    writeInFolder(name, card);
    written_ << name;
}

QStringList VdirWriter::listedBefore() const
{
    QStringList before;
    const int descriptor = ::openat(folderDescriptor_, QFile::encodeName(listName_).constData(),
                                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return before;
    QFile list;
    if (list.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        // A name that is not a plain file name of the folder is nothing this writer wrote.
        for (const QByteArray &name : list.readAll().split('\n')) {
            const QString file = QString::fromUtf8(name.trimmed());
            if (file.endsWith(QLatin1StringView(".vcf")) && !file.contains(u'/') &&
                !file.startsWith(u'.'))
                before << file;
        }
    } else {
        ::close(descriptor);
    }
    return before;
}

qint64 VdirWriter::finish()
{
    const QSet<QString> now(written_.cbegin(), written_.cend());
    qint64 removed = 0;
    for (const QString &file : listedBefore()) {
        if (now.contains(file))
            continue;
        // Only a regular file of the folder itself, never what a link points to.
        const QByteArray encoded = QFile::encodeName(file);
        struct stat info
        {
        };
        if (::fstatat(folderDescriptor_, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folderDescriptor_, encoded.constData(), 0) == 0)
            ++removed;
    }
    writeInFolder(listName_, written_.join(u'\n').toUtf8() + '\n');
    return removed;
}
