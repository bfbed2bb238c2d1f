// SPDX-License-Identifier: GPL-3.0-or-later
#include "InsertBatch.h"

#include <QByteArrayList>

namespace {

// The head followed by `rows` groups of `columns` parameters.
QByteArray withGroups(const QByteArray &head, int columns, int rows)
{
    // With 2 columns and 3 rows this gives the head followed by " (?, ?), (?, ?), (?, ?)".
    QByteArrayList parameters;
    for (int column = 0; column < columns; ++column)
        parameters << "?";
    const QByteArray group = "(" + parameters.join(", ") + ")";
    QByteArrayList groups;
    for (int row = 0; row < rows; ++row)
        groups << group;
    return head + ' ' + groups.join(", ");
}

} // namespace

InsertBatch::InsertBatch(sqlite3 *db, const QByteArray &insertHead, int columns)
    : db_(db), head_(insertHead), columns_(columns)
{
    // Room for one full batch, which values_.clear() keeps for the next one.
    values_.reserve(size_t(RowsPerStatement) * size_t(columns));
}

bool InsertBatch::add(Row row)
{
    for (Value &value : row)
        values_.push_back(std::move(value));
    return rowAdded();
}

bool InsertBatch::addTexts(QByteArray *texts)
{
    for (int column = 0; column < columns_; ++column)
        values_.emplace_back(std::move(texts[column]));
    return rowAdded();
}

bool InsertBatch::rowAdded()
{
    // The 64th row, for example, writes all 64 rows waiting, and the count starts again from 0.
    if (++rows_ < RowsPerStatement)
        return false;
    // The statement for a full batch is prepared once and reused, restarted before each run.
    if (!full_) {
        fullSql_ = withGroups(head_, columns_, RowsPerStatement);
        full_.emplace(db_, fullSql_.constData());
    }
    write(*full_, 0, RowsPerStatement);
    values_.clear();
    rows_ = 0;
    return true;
}

void InsertBatch::flush()
{
    // The few left over one at a time.
    if (rows_ > 0 && !one_) {
        // The leftovers go one row at a time through a one-row statement: 70 rows give one full
        // batch at the 64th and 6 single writes here.
        oneSql_ = withGroups(head_, columns_, 1);
        one_.emplace(db_, oneSql_.constData());
    }
    for (qsizetype row = 0; row < rows_; ++row)
        write(*one_, row, 1);
    values_.clear();
    rows_ = 0;
}

void InsertBatch::write(Statement &statement, qsizetype first, qsizetype count)
{
    statement.restart();
    int parameter = 1;
    // Values lie row after row, so a row's values start at its index times columns_: row 2 of 4
    // columns starts at value 8.
    const auto begin = values_.cbegin() + first * columns_;
    for (auto value = begin; value != begin + count * columns_; ++value) {
        // Numbers are bound as integers, all other values as UTF-8 text; parameters are numbered
        // from 1.
        if (const auto *number = std::get_if<qint64>(&*value))
            statement.bind(parameter++, *number);
        else
            statement.bindUtf8(parameter++, std::get<QByteArray>(*value));
    }
    statement.run();
}
