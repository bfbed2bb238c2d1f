// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Statement.h"

#include <QByteArray>
#include <optional>
#include <variant>
#include <vector>

// Rows of bulk work (an import) written many at a time: one statement with a group of values
// per row pays SQLite's cost of running a statement once for all of them. The rows wait until
// enough are there, and the rest at flush(), which must come before the transaction's commit.
class InsertBatch
{
public:
    using Value = std::variant<qint64, QByteArray>; // text in UTF-8
    using Row = std::vector<Value>;
    static constexpr int RowsPerStatement = 64;

    // insertHead: "INSERT ... (columns) VALUES", without the values.
    InsertBatch(sqlite3 *db, const QByteArray &insertHead, int columns);

    // True when this row made the batch full and every waiting row was written.
    bool add(Row row);
    // The same for a row of `columns` texts, moved in from where they lie: no list is made for
    // the row.
    bool addTexts(QByteArray *texts);
    void flush();
    // Rows waiting to be written.
    qsizetype waiting() const { return rows_; }

private:
    void write(Statement &statement, qsizetype first, qsizetype count);

    sqlite3 *db_;
    QByteArray head_;
    int columns_;
    // Made at the first use of each: a batch never written prepares nothing.
    QByteArray fullSql_;
    QByteArray oneSql_;
    std::optional<Statement> full_;
    std::optional<Statement> one_;
    // The values of the waiting rows, one row after the other; their room kept.
    std::vector<Value> values_;
    qsizetype rows_ = 0;
    // Writes the batch when it is full; true then.
    bool rowAdded();
};
