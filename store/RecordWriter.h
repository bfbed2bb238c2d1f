// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "BookIdentity.h"
#include "FieldMerge.h"
#include "KeptDetails.h"
#include "LazyStatement.h"
#include "RecordInsert.h"

#include <optional>

class Database;
class NameWalk;

// The writes to table Rubrica, each in one transaction with its checks: a record needs a name,
// and a change is merged field by field with whatever another copy saved since the record was
// read. Nome is written as typed; its folded key beside it, for the walk.
class RecordWriter
{
public:
    // Texts by field; a field left empty (nullopt) keeps what the file holds.
    using Texts = std::array<std::optional<QString>, AddressRecord::FieldCount>;

    RecordWriter(Database &database, NameWalk &walk, bool withKey);

    // Throws 3058 when the record would have no name: a new one without a typed name, or a
    // stored one whose name was cleared.
    static void checkName(const Texts &texts, bool adding);

    struct Outcome
    {
        // The record as written, read back inside the transaction; nothing when nothing was
        // written.
        std::optional<AddressRecord> written;
        // When nothing was written: what the file holds now, nothing if another copy deleted
        // the record; and how the typing meets that version, whose conflicts the user decides.
        std::optional<AddressRecord> storedNow;
        std::optional<FieldMerge> merge;
    };

    // Adds a new record, or changes the stored one `over` (the version this window read). When
    // another copy changed it meanwhile, the typed fields are merged into what the file holds
    // now: written at once when no field conflicts, else nothing is written and the outcome
    // tells the conflicts. Nothing is written either when another copy deleted it.
    Outcome write(const Texts &texts, const std::optional<AddressRecord> &over);
    void remove(qint64 rowid);

private:
    sqlite3 *db_;
    NameWalk &walk_;
    bool withKey_;
    RecordInsert insert_;
    BookIdentity identity_;
    KeptDetails details_;
    LazyStatement update_;
    LazyStatement delete_;
};
