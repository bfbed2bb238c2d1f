// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <functional>

class Database;

// The rows of table Rubrica whose name key (NomeChiave) reads as a given one once its runs of
// white space are taken as one space and none is at either end, as a duplicate check compares
// names: "mario rossi" finds the keys "mario rossi", "mario  rossi" and " mario\trossi ". Found
// through the key index, never by reading the table: a key the book holds with spaces of its
// own is reached by seeking past what cannot match, a few seeks whatever the size of the book.
class SameNameRows
{
public:
    using Fields = std::array<QByteArrayView, AddressRecord::FieldCount>;

    explicit SameNameRows(Database &database);

    // Whether table Rubrica has no row at all (one seek).
    bool tableIsEmpty();
    // Calls `row` with the four fields of each such row, as the UTF-8 SQLite holds (NULL as
    // empty); the views last only for the call. `collapsed` is a key with single spaces between
    // its words and none at its ends. Throws StoreError.
    void each(QByteArrayView collapsed, const std::function<void(const Fields &)> &row);

private:
    // The first key at or after `from`, into `key`; false when there is none.
    bool seek(const QByteArray &from, QByteArray &key);

    LazyStatement anyRow_;
    LazyStatement seek_;
    LazyStatement rows_;
};
