// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "BookIdentity.h"
#include "LazyStatement.h"

class Database;

// The one way a new row enters table Rubrica, for every writer: AddNew in the window, imports
// and conversions. Nome is written as given, with its folded key beside it where the book has
// the key column, and the row gets its UID where the book has the UID column. Prepared on
// first use, run for each row.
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
    // The UID given to the row added last; empty in a book without the UID column.
    const QString &lastUid() const { return lastUid_; }

private:
    sqlite3 *db_;
    bool withKey_;
    BookIdentity identity_;
    LazyStatement insert_;
    QString lastUid_;
};
