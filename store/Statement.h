#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement, finalized with its owner. Values reach SQLite only as bound
// parameters.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Resets the statement and clears earlier bindings, ready for a new run.
    Statement &restart();
    Statement &bind(int index, const QString &text);
    Statement &bind(int index, qint64 value);
    Statement &bindNull(int index);

    // Runs one step: true when a row is ready, false when done. Throws StoreError on failure.
    bool step();
    // Runs to the end and resets, for statements that return no rows.
    void run();

    QString text(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};
