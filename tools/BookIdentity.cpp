// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookIdentity.h"

#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"
#include "../store/Transaction.h"

#include <QFileInfo>

namespace {

QUuid storedIdentity(Database &db)
{
    Statement table(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                 "AND name = 'Agenda' COLLATE NOCASE");
    if (!table.step())
        return {};
    Statement id(db.handle(), "SELECT Id FROM Agenda LIMIT 1");
    return id.step() ? QUuid::fromString(id.text(0)) : QUuid();
}

} // namespace

QUuid BookIdentity::of(Database &db)
{
    // Kept in a one-row table of its own beside Rubrica, made on the first export: the header's
    // application id and user version hold 64 bits, too few for a UUID.
    try {
        if (const QUuid stored = storedIdentity(db); !stored.isNull())
            return stored;
        // Export is how a damaged book is saved: nothing is written into one.
        db.verifyIntact();
        Transaction transaction(db.handle());
        if (const QUuid stored = storedIdentity(db); !stored.isNull())
            return stored; // another copy of the tool made it meanwhile
        Statement(db.handle(), "CREATE TABLE IF NOT EXISTS Agenda (Id TEXT NOT NULL)").run();
        const QUuid made = QUuid::createUuid();
        Statement insert(db.handle(), "INSERT INTO Agenda (Id) VALUES (?1)");
        insert.bind(1, made.toString(QUuid::WithoutBraces));
        insert.run();
        transaction.commit();
        return made;
    } catch (const StoreError &error) {
        // A book that cannot be written (read-only file or folder, damaged pages) still
        // exports: its UIDs then come from where it lies, stable as long as it stays there. A
        // busy book is told, not given another identity.
        if (error.Number() == StoreError::Locked)
            throw;
        return QUuid::createUuidV5(QUuid(), QFileInfo(db.path()).canonicalFilePath());
    }
}

QString BookIdentity::recordUid(const QUuid &book, qint64 rowid)
{
    return QUuid::createUuidV5(book, QString::number(rowid)).toString(QUuid::WithoutBraces);
}
