// SPDX-License-Identifier: GPL-3.0-or-later
#include "Transaction.h"

#include "StoreError.h"
#include "WriteGuard.h"

#include <sqlite3.h>

Transaction::Transaction(sqlite3 *db) : db_(db)
{
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db_);
    open_ = true;
    // Under the write lock: what is checked is what the write meets.
    WriteGuard::verify(db_);
}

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
