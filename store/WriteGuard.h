// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// Whether the book may be written: every table the program writes must be a plain table of the
// shape it expects, with no trigger on it. Another program could otherwise make one of our
// writes run its own statements (a trigger deleting every record, a view whose INSTEAD OF
// trigger rewrites them). Checked inside every write transaction, under the write lock, so
// nothing can slip in between the check and the write.
class WriteGuard
{
public:
    // The tables the program writes; a new one is added here.
    static const QStringList &writtenTables();

    // Why the book must not be written, naming the object in the way and how to remove it;
    // empty when it may be written.
    static QString refusal(sqlite3 *db);
    // Throws StoreError (NotSupported) with that reason.
    static void verify(sqlite3 *db);
    // How the user removes an object of the schema (type "trigger", "view" or "table"), one
    // sentence.
    static QString howToRemove(sqlite3 *db, const QString &type, const QString &name);
};
