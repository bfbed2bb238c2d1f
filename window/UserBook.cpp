#include "UserBook.h"

#include "../store/Database.h"
#include "../store/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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
    if (!QDir().mkpath(info.absolutePath()))
        throw StoreError::fromNumber(
            StoreError::ReadOnly,
            QStringLiteral("Impossibile creare la cartella %1.").arg(info.absolutePath()));
    Database::create(book);
    return book;
}
