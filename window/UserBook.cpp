// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserBook.h"

#include "../files/FileSafety.h"
#include "../store/Database.h"
#include "../store/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes the folders of the path that are missing, each open to its owner only (0700, as the
// data folders of the desktop are made); folders that are there keep their mode.
bool makeOwnFolders(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    if (parent == clean || !makeOwnFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(clean).constData(), 0700) == 0 || errno == EEXIST;
}

const QString MadeKind = QStringLiteral("nuova");

} // namespace

QString UserBook::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/Agenda.mdb");
}

QString UserBook::prepare()
{
    const QString book = path();
    const QFileInfo info(book);
    // Anything already at that path, even a broken link, is the user's: opening reports it.
    if (info.exists() || info.isSymLink())
        return book;
    if (!makeOwnFolders(info.absolutePath()))
        throw StoreError(
            StoreError::ReadOnly,
            QStringLiteral("Impossibile creare la cartella %1.").arg(info.absolutePath()));
    // Made aside and linked into place, so a first start cut short never leaves half a book,
    // and of two first starts at once the second takes the first one's book.
    TemporaryFile::removeLeftovers(book, MadeKind);
    const TemporaryFile aside(book, MadeKind);
    if (!aside.isOpen())
        throw StoreError(
            StoreError::ReadOnly,
            QStringLiteral("Impossibile scrivere nella cartella %1.").arg(info.absolutePath()));
    Database::create(aside.path(), Database::Creation::IntoEmptyFile);
    if (!FileSafety::syncFile(aside.descriptor()) ||
        (::link(QFile::encodeName(aside.path()).constData(), QFile::encodeName(book).constData()) !=
             0 &&
         errno != EEXIST))
        throw StoreError(StoreError::ReadOnly,
                         QStringLiteral("Impossibile creare l'agenda %1: %2")
                             .arg(book, QString::fromLocal8Bit(std::strerror(errno))));
    FileSafety::syncFolder(info.absolutePath());
    return book;
}
