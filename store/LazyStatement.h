// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Statement.h"

#include <optional>

// A statement prepared the first time it is used, so opening the address book pays only for
// what it runs. The SQL text must outlive it (a string literal).
class LazyStatement
{
public:
    LazyStatement(sqlite3 *db, const char *sql) : db_(db), sql_(sql) {}

    Statement &operator*()
    {
        if (!statement_)
            statement_.emplace(db_, sql_);
        return *statement_;
    }
    Statement *operator->() { return &**this; }

private:
    sqlite3 *db_;
    const char *sql_;
    std::optional<Statement> statement_;
};
