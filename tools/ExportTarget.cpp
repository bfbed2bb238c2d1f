// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTarget.h"

#include "../formats/WriteFailure.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same file under two names: a symbolic link, a hard link or another spelling of the path.
bool sameFile(const QString &a, const QString &b)
{
    // Both names are run through stat and compared by device and inode, which sees through links
    // and other spellings; if either stat fails (an output not created yet), the answer is false,
    // so a new file name is never taken for the book.
    struct stat first = {};
    struct stat second = {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

ExportTarget::ExportTarget(const QString &output, const QString &database) : output_(output)
{
    // Standard output keeps inPlace_ at its default of true, since what is written there cannot be
    // taken back.
    if (output.isEmpty()) {
        // The descriptor itself, unbuffered by the C library, so a failed write gives its cause.
        auto standardOutput = std::make_unique<QFile>();
        if (!standardOutput->open(STDOUT_FILENO, QIODevice::WriteOnly))
            throw FormatError(QStringLiteral("impossibile scrivere sullo standard output."));
        file_ = std::move(standardOutput);
        return;
    }
    // Checked before anything is opened, because the temporary file's final rename would otherwise
    // replace the book's own file.
    if (sameFile(output, database))
        throw FormatError(QStringLiteral("%1 è il file dell'agenda stessa: l'esportazione lo "
                                         "distruggerebbe. Indicare un altro file con --output.")
                              .arg(output));
    struct stat info = {};
    if (::stat(QFile::encodeName(output).constData(), &info) == 0 && S_ISDIR(info.st_mode))
        throw FormatError(QStringLiteral("%1 è una cartella: indicare con --output il nome di un "
                                         "file, o usare --vdir per una scheda per file.")
                              .arg(output));
    // An existing name that is neither a regular file nor a folder (a device, a FIFO) is opened
    // without O_CREAT, and O_NOCTTY keeps a terminal from becoming the controlling one.
    if (::stat(QFile::encodeName(output).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A device or a FIFO has no folder entry to replace: it is written as it is.
        const int descriptor =
            ::open(QFile::encodeName(output).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        struct stat opened = {};
        // fstat checks what was actually opened: if the name came to point at a regular file or a
        // folder after the stat, it is refused, with EBUSY as the cause since errno would not
        // describe it.
        if (descriptor < 0 || ::fstat(descriptor, &opened) != 0 || S_ISREG(opened.st_mode) ||
            S_ISDIR(opened.st_mode)) {
            const int error = descriptor < 0 ? errno : EBUSY;
            if (descriptor >= 0)
                ::close(descriptor);
            throw FormatError(QStringLiteral("impossibile scrivere %1: %2.")
                                  .arg(output, WriteFailure::cause(error)));
        }
        auto direct = std::make_unique<QFile>();
        // With AutoCloseHandle the QFile closes the descriptor when it is destroyed.
        direct->open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        file_ = std::move(direct);
        return;
    }
    // Only this path writes to a temporary file, so only here does a failure leave the target
    // untouched.
    inPlace_ = false;
    auto saveFile = std::make_unique<QSaveFile>(output);
    if (!saveFile->open(QIODevice::WriteOnly))
        throw FormatError(
            QStringLiteral("impossibile scrivere %1: %2.").arg(output, WriteFailure::cause(errno)));
    file_ = std::move(saveFile);
}

ExportTarget::~ExportTarget() = default;

QString ExportTarget::name() const
{
    return output_.isEmpty() ? QStringLiteral("lo standard output") : output_;
}

void ExportTarget::finish()
{
    // The cast gives null for a plain QFile (standard output, a device), which is only flushed; a
    // QSaveFile is also committed, renaming the temporary file into place.
    auto *saveFile = qobject_cast<QSaveFile *>(file_.get());
    if (!file_->flush() || (saveFile && !saveFile->commit()))
        throw FormatError(
            QStringLiteral("scrittura non riuscita: %1.").arg(WriteFailure::cause(errno)));
}

FormatError ExportTarget::failure(const QString &cause) const
{
    // An in-place target may hold part of the records; otherwise the uncommitted QSaveFile is
    // discarded when destroyed.
    if (inPlace_)
        return FormatError(name() + QStringLiteral(": ") + cause +
                           QStringLiteral(" Una parte dei record può esservi già stata scritta."));
    return FormatError(
        QStringLiteral("%1: %2 Il file %1 non è stato scritto né modificato.").arg(output_, cause));
}
