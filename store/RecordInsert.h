// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "BookIdentity.h"
#include "InsertBatch.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <optional>
#include <vector>

class Database;

// The one way a new row enters table Rubrica, for every writer: AddNew in the window, imports
// and conversions. Nome is written as given, with its folded key beside it where the book has
// the key column. Prepared on first use, run for each row.
class RecordInsert
{
public:
    RecordInsert(Database &database, bool withKey);

    // Writes the four fields (Nome, Indirizzo, Telefono, e-Mail) and returns the new rowid.
    qint64 add(const std::array<QString, AddressRecord::FieldCount> &fields);
    // The same with NameKey::fold of Nome already at hand, as an import has it for its
    // duplicate check, and the UID the record brings (a card's), kept when no other record has
    // it.
    qint64 add(const std::array<QString, AddressRecord::FieldCount> &fields,
               const QString &foldedName, const QString &broughtUid = {});
    // The UID given to the row added or queued last; empty in a book without the UID column.
    const QString &lastUid() const { return lastUid_; }

    // For bulk work (an import): the four fields and NameKey::foldUtf8 of Nome, in UTF-8. The
    // row waits with others and they are written together, by one statement for many rows,
    // when enough are waiting and at flush(), which must come before the transaction's commit.
    // Its UID is given at once (lastUid()), as by add().
    using Utf8Row = std::array<QByteArray, AddressRecord::FieldCount + 2>;
    static constexpr int KeySlot = AddressRecord::FieldCount;
    void queue(Utf8Row row, const QString &broughtUid = {});
    void flush();

private:
    QString uidFor(const QString &brought);
    int columns() const;

    sqlite3 *db_;
    bool withKey_;
    BookIdentity identity_;
    bool withUid_;
    LazyStatement insert_;
    QString lastUid_;
    InsertBatch batch_;
    // The UIDs of the rows still waiting, which the book cannot tell yet: a batch's worth, looked
    // through only for a UID a record brings.
    std::vector<QString> queuedUids_;
};
