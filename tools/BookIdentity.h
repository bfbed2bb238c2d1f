// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUuid>

class Database;

// The identity of one address book, a random UUID kept in the book's file, so the cards it
// exports keep their UID from one export to the next and differ from another book's.
class BookIdentity
{
public:
    // Reads the identity; never writes.
    static QUuid of(Database &db);
    // The UID of one record: the book's identity and the row's id, as a UUID of its own.
    static QString recordUid(const QUuid &book, qint64 rowid);
};
