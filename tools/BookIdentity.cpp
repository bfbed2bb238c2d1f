// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookIdentity.h"

#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <QFileInfo>

namespace {

QUuid storedIdentity(Database &db)
{
    Statement table(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                 "AND name = 'Agenda' COLLATE NOCASE");
    if (!table.step())
        return {};
    try {
        Statement id(db.handle(), "SELECT Id FROM Agenda LIMIT 1");
        return id.step() ? QUuid::fromString(id.text(0)) : QUuid();
    } catch (const StoreError &) {
        return {}; // a table of that name that is not ours
    }
}

} // namespace

QUuid BookIdentity::of(Database &db)
{
    // Kept in a one-row table of its own beside Rubrica, by the work that writes the book.
    // Export only reads: a book that has none yet gets its UIDs from where it lies, stable as
    // long as it stays there. Nothing is ever written here, so a trigger or a view another
    // program hid in the file has nothing to fire on.
    if (const QUuid stored = storedIdentity(db); !stored.isNull())
        return stored;
    return QUuid::createUuidV5(QUuid(), QFileInfo(db.path()).canonicalFilePath());
}

QString BookIdentity::recordUid(const QUuid &book, qint64 rowid)
{
    return QUuid::createUuidV5(book, QString::number(rowid)).toString(QUuid::WithoutBraces);
}
