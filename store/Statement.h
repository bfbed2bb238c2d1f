// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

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
    Statement &bind(int index, const sqlite3_value *value);
    // Text already in UTF-8, as SQLite holds it, read where it lies: the bytes must stay until
    // the statement has run.
    Statement &bindUtf8(int index, QByteArrayView text);
    // Bytes compared as they are; SQLite takes its own copy.
    Statement &bindBlob(int index, const void *bytes, qsizetype size);

    // Runs one step: true when a row is ready, false when done. Throws StoreError on failure.
    bool step();
    // Runs to the end and resets, for statements that return no rows.
    void run();

    int columnCount() const;
    QString text(int column) const;
    // The column's text as SQLite holds it, until the next step or reset; NULL is empty.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;
    // A copy of the column's value as SQLite holds it, type and bytes.
    std::shared_ptr<sqlite3_value> value(int column) const;

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};
