// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordWriter.h"

#include "NameKey.h"
#include "NameWalk.h"
#include "StoreError.h"
#include "Transaction.h"

#include <sqlite3.h>

namespace {

// Only typed fields are written: the others are left unbound, NULL, and keep the stored value.
const char *updateSql(bool withKey)
{
    return withKey ? "UPDATE Rubrica SET Nome = coalesce(?1, Nome), "
                     "Indirizzo = coalesce(?2, Indirizzo), Telefono = coalesce(?3, Telefono), "
                     "\"e-Mail\" = coalesce(?4, \"e-Mail\"), "
                     "NomeChiave = coalesce(?5, NomeChiave) WHERE rowid = ?6"
                   : "UPDATE Rubrica SET Nome = coalesce(?1, Nome), "
                     "Indirizzo = coalesce(?2, Indirizzo), Telefono = coalesce(?3, Telefono), "
                     "\"e-Mail\" = coalesce(?4, \"e-Mail\") WHERE rowid = ?6";
}

} // namespace

RecordWriter::RecordWriter(sqlite3 *db, NameWalk &walk, bool withKey)
    : db_(db), walk_(walk), withKey_(withKey), insert_(db, withKey),
      update_(db, updateSql(withKey)), delete_(db, "DELETE FROM Rubrica WHERE rowid = ?1")
{
}

void RecordWriter::checkName(const Texts &texts, bool adding)
{
    const bool nameMissing = adding ? AddressRecord::nameShowsEmpty(texts[0].value_or(QString()))
                                    : texts[0] && AddressRecord::nameShowsEmpty(*texts[0]);
    if (nameMissing)
        throw StoreError::fromNumber(StoreError::RequiredName);
}

RecordWriter::Outcome RecordWriter::write(const Texts &texts,
                                          const std::optional<AddressRecord> &over)
{
    Transaction transaction(db_);
    qint64 rowid = 0;
    if (over) {
        Outcome refused;
        refused.storedNow = walk_.byRowid(over->rowid);
        if (!refused.storedNow)
            return refused;
        // The merge is made against the version read inside this transaction, so nothing another
        // copy saves can slip between the check and the write.
        const FieldMerge &merge =
            refused.merge.emplace(texts, over->fields, refused.storedNow->fields);
        if (!merge.conflicts().isEmpty())
            return refused;
        const Texts changes = merge.toWrite(true);
        update_->restart();
        for (int i = 0; i < AddressRecord::FieldCount; ++i) {
            if (changes[i])
                update_->bind(i + 1, *changes[i]);
        }
        if (withKey_ && changes[0])
            update_->bind(5, NameKey::fold(*changes[0]));
        update_->bind(6, over->rowid).run();
        rowid = over->rowid;
    } else {
        std::array<QString, AddressRecord::FieldCount> fields;
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            fields[i] = texts[i].value_or(QString());
        rowid = insert_.add(fields);
    }
    // Read back inside the transaction: once it commits, the store stands on what was written.
    Outcome done;
    done.written = walk_.byRowid(rowid);
    transaction.commit();
    return done;
}

void RecordWriter::remove(qint64 rowid)
{
    Transaction transaction(db_);
    delete_->restart().bind(1, rowid).run();
    transaction.commit();
}
