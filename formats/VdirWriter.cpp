// SPDX-License-Identifier: GPL-3.0-or-later
#include "VdirWriter.h"

#include "../files/FileSafety.h"
#include "VCardWriter.h"
#include "WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind given to FileSafety both when a card's temporary name is made and when leftovers are
// recognised, so write() and removeLeftovers() agree on which names are temporary cards.
const QString CardKind = QStringLiteral("scheda");

} // namespace

VdirWriter::VdirWriter(QString folder, int version) : folder_(std::move(folder)), version_(version)
{
    // mkpath also succeeds when the folder is already there, so exporting again into the same
    // folder is not an error.
    if (!QDir().mkpath(folder_))
        throw FormatError(QStringLiteral("impossibile creare la cartella %1.").arg(folder_));
    // Kept open for the writer's life: every later open, rename and unlink is relative to this
    // descriptor, so a change to the folder's path afterwards does not move where the cards go.
    folderDescriptor_ =
        ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor_ < 0)
        throw FormatError(QStringLiteral("impossibile aprire la cartella %1: %2.")
                              .arg(folder_, WriteFailure::cause(errno)));
    // Needs the descriptor just opened, so it runs last.
    removeLeftovers();
}

void VdirWriter::removeLeftovers()
{
    // Cards an export killed half-way left under their temporary names, that no running export
    // holds locked.
    const QStringList names =
        QDir(folder_).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    // Only names beginning with a dot are listed, and of those only temporary card names are
    // touched.
    for (const QString &name : names) {
        if (!FileSafety::isTemporaryName(name, CardKind))
            continue;
        const QByteArray encoded = QFile::encodeName(name);
        // With O_NOFOLLOW a link under a temporary name fails to open and is left where it is.
        const int descriptor =
            ::openat(folderDescriptor_, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        // The non-blocking lock is refused while another export still holds the file locked, so
        // only a file that nobody is writing is removed.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderDescriptor_, encoded.constData(), 0);
        ::close(descriptor);
    }
}

VdirWriter::~VdirWriter()
{
    if (folderDescriptor_ >= 0) {
        ::fsync(folderDescriptor_); // the cards' names, as their data, on the disk
        ::close(folderDescriptor_);
    }
}

// For example "a/b c" gives "a_b_c.vcf", ".x" gives "_.x.vcf" and an empty UID gives "_.vcf".
QString VdirWriter::fileName(const QString &uid)
{
    QString name;
    for (const QChar c : uid) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'@' ||
                           c == u'.' || c == u'+';
        name += plain ? c : QChar(u'_');
    }
    // Slashes are already gone; the prefix also turns "." and ".." into ordinary names.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    // UIDs that agree in their first 200 characters share a file, and the later card replaces the
    // earlier.
    return name.left(200) + QStringLiteral(".vcf");
}

void VdirWriter::write(const ContactRecord &record)
{
    const QString name = fileName(record.uid);
    const QString shown = QDir(folder_).filePath(name);
    const QByteArray temporary =
        QFile::encodeName(QFileInfo(FileSafety::temporaryName(name, CardKind)).fileName());
    // O_EXCL together with O_NOFOLLOW fails when anything, a link included, already has the
    // temporary name.
    const int descriptor = ::openat(folderDescriptor_, temporary.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2.").arg(shown, WriteFailure::cause(errno)));
    // Held, and locked, until the card has its name: see removeLeftovers().
    const auto close = qScopeGuard([descriptor] { ::close(descriptor); });
    ::flock(descriptor, LOCK_EX | LOCK_NB);
    // Removes the half-written file and builds the error; every caller throws what it returns.
    auto failed = [&](int error) {
        ::unlinkat(folderDescriptor_, temporary.constData(), 0);
        return FormatError(
            QStringLiteral("impossibile scrivere %1: %2.").arg(shown, WriteFailure::cause(error)));
    };
    {
        QFile file;
        // The descriptor stays open for the scope guard to close after the rename, so the lock
        // lasts until the card has its name.
        if (!file.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            throw failed(EIO);
        try {
            VCardWriter(file, version_).write(record);
        } catch (const FormatError &) {
            throw failed(errno);
        }
        // The data reach the disk before the rename makes them visible under the card's name.
        if (!file.flush() || !FileSafety::syncFile(descriptor))
            throw failed(errno);
    }
    // Replaces whatever had the name, a link included, without following it.
    if (::renameat(folderDescriptor_, temporary.constData(), folderDescriptor_,
                   QFile::encodeName(name).constData()) != 0)
        throw failed(errno);
}
