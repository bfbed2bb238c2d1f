// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct sqlite3;

// One write to the address book: BEGIN IMMEDIATE takes the write lock up front, waiting for
// another copy of the program as long as the lock wait allows, so two copies never deadlock on
// upgrading a read lock. Rolled back unless committed. A book whose written tables another
// program has wired with a trigger or replaced by a view is refused before anything is written.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    sqlite3 *db_;
    bool open_ = false;
};
