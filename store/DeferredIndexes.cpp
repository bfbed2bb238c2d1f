// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeferredIndexes.h"

#include "Database.h"
#include "Statement.h"

#include <sqlite3.h>

namespace {

// SQLite's steps between two calls of `meanwhile`: a few milliseconds.
constexpr int StepsPerCall = 20000;

// SQLite's progress handler; returning 0 lets the statement go on, where a nonzero value would
// interrupt it.
int callMeanwhile(void *meanwhile)
{
    (*static_cast<const std::function<void()> *>(meanwhile))();
    return 0;
}

} // namespace

DeferredIndexes::DeferredIndexes(Database &database) : database_(database)
{
    // The drops wait until the read of sqlite_schema has ended, so no DROP changes the schema
    // while that statement still steps through it.
    QByteArrayList drops;
    // Indexes SQLite makes itself (for a UNIQUE column) have no statement and stay.
    Statement indexes(database_.handle(), "SELECT name, sql FROM sqlite_schema WHERE type = "
                                          "'index' AND tbl_name = 'Rubrica' AND sql IS NOT NULL");
    while (indexes.step()) {
        QByteArray name = indexes.utf8(0).toByteArray();
        // A quote in the name is doubled: a"b becomes "a""b" inside the quoted identifier.
        name.replace('"', "\"\"");
        drops << "DROP INDEX \"" + name + "\"";
        // The stored CREATE statement, kept verbatim, is the one rebuild() runs again.
        creations_ << indexes.utf8(1).toByteArray();
    }
    for (const QByteArray &drop : drops)
        database_.exec(drop.constData());
}

void DeferredIndexes::rebuild(const std::function<void()> &meanwhile)
{
    sqlite3 *db = database_.handle();
    // The handler gets a pointer to the caller's `meanwhile`, which lives only for this call: both
    // ways out below remove the handler.
    if (meanwhile)
        sqlite3_progress_handler(db, StepsPerCall, &callMeanwhile,
                                 const_cast<std::function<void()> *>(&meanwhile));
    try {
        for (const QByteArray &creation : creations_)
            database_.exec(creation.constData());
    } catch (...) {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        throw;
    }
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    // Cleared, so a second rebuild() makes nothing again.
    creations_.clear();
}
