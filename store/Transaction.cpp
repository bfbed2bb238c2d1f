// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transaction.h"

#include "Database.h"
#include "StoreError.h"
#include "WriteGuard.h"

#include <sqlite3.h>

// Begins in the constructor, and the transaction counts as open only once BEGIN has succeeded. The
// destructor rolls back an open one. commit clears the mark only after COMMIT succeeds, so a
// failed COMMIT leaves the transaction for the destructor's ROLLBACK.
Transaction::Transaction(sqlite3 *db, Kind kind) : db_(db)
{
    const int rc = sqlite3_exec(db_, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr,
                                nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db_);
    open_ = true;
    // Under the write lock: what is checked is what the write meets. A read writes nothing.
    if (kind == Kind::Write)
        WriteGuard::verify(db_);
}

Transaction::Transaction(Database &database, Kind kind) : Transaction(database.handle(), kind) {}

Transaction::~Transaction()
{
    if (open_)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db_);
    open_ = false;
}
