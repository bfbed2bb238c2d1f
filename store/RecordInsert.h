#pragma once

#include "AddressRecord.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>
#include <vector>

class Database;
struct sqlite3;

// The one way a new row enters table Rubrica, for every writer: AddNew in the window, imports
// and conversions. Nome is written as given, with its folded key beside it where the book has
// the key column. Prepared on first use, run for each row.
class RecordInsert
{
public:
    RecordInsert(sqlite3 *db, bool withKey);
    RecordInsert(Database &database, bool withKey);

    // Writes the four fields (Nome, Indirizzo, Telefono, e-Mail) and returns the new rowid.
    qint64 add(const std::array<QString, AddressRecord::FieldCount> &fields);
    // The same from UTF-8, with NameKey::foldUtf8 of Nome already at hand, as an import has
    // it for its duplicate check.
    qint64 add(const std::array<QByteArrayView, AddressRecord::FieldCount> &fields,
               QByteArrayView foldedName);

    // For bulk work (an import): the row waits with others and they are written together, by
    // one statement for many rows, when enough are waiting and at flush(), which must come
    // before the transaction's commit.
    using Utf8Row = std::array<QByteArray, AddressRecord::FieldCount + 1>;
    void queue(Utf8Row row);
    void flush();

private:
    void writeQueued(Statement &statement, qsizetype rows);

    sqlite3 *db_;
    bool withKey_;
    LazyStatement insert_;
    // Made at the first batch: a window that opens the book never needs it.
    QByteArray batchSql_;
    std::optional<Statement> batch_;
    std::vector<Utf8Row> queued_;
};
