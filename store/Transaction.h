// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Database;
struct sqlite3;

// One transaction on the address book, rolled back unless committed.
// A write (BEGIN IMMEDIATE) takes the write lock up front, waiting for another copy of the
// program as long as the lock wait allows, so two copies never deadlock on upgrading a read
// lock; a book whose written tables another program has wired with a trigger or replaced
// by a view is refused before anything is written. A read (BEGIN) holds one moment of the file for
// every statement run inside it, while the others' saves wait as they would for one long query; it
// is never committed.
class Transaction
{
public:
    enum class Kind { Write, Read };

    explicit Transaction(sqlite3 *db, Kind kind = Kind::Write);
    explicit Transaction(Database &database, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    sqlite3 *db_;
    bool open_ = false;
};
