#pragma once

#include "AddressRecord.h"
#include "BookIdentity.h"
#include "KeptDetails.h"
#include "LazyStatement.h"
#include "RecordInsert.h"

#include <optional>

class Database;
class NameWalk;

// The writes to table Rubrica, each in one transaction with its checks: a record needs a name,
// and a change goes only over the version last read. Nome is written as typed; its folded key
// beside it, for the walk.
class RecordWriter
{
public:
    // Texts by field; a field left empty (nullopt) keeps what the file holds.
    using Texts = std::array<std::optional<QString>, AddressRecord::FieldCount>;

    RecordWriter(Database &database, NameWalk &walk, bool withKey);

    // Throws 3058 when the record would have no name: a new one without a typed name, or a
    // stored one whose name was cleared.
    static void checkName(const Texts &texts, bool adding);

    // Adds a new record, or changes the stored one `over` when the file still holds it as it was
    // read. Gives the record as written, read back inside the transaction; or nothing, having
    // written nothing, when another copy changed or deleted it meanwhile: storedNow then holds
    // what the file has now (nothing if it was deleted).
    std::optional<AddressRecord> write(const Texts &texts, const std::optional<AddressRecord> &over,
                                       std::optional<AddressRecord> &storedNow);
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
