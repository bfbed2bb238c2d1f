// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportJob.h"

#include "../formats/ContactWriter.h"
#include "ProgressBar.h"

#include "../store/BookIdentity.h"
#include "../store/Database.h"
#include "../store/KeptDetails.h"
#include "../store/NameWalk.h"
#include "../store/StoreError.h"
#include "../store/Transaction.h"

#include <optional>

namespace {

// Damage to the file's pages, as opposed to a locked or vanished file.
bool isDamage(const StoreError &error)
{
    return error.Number() == StoreError::UnrecognizedFormat ||
           error.Number() == StoreError::DiskError;
}

} // namespace

ExportJob::ExportJob(Database &db, ContactWriter &writer) : db_(db), writer_(writer) {}

qint64 ExportJob::run()
{
    // Export writes nothing: a row without a UID of its own (in a book not yet brought up to
    // date) is exported under one made from the book's identity and its rowid.
    const BookIdentity identity(db_);
    KeptDetails details(db_);
    const QUuid book = identity.storedOrFromPlace();
    // The walk reads the table's pages in the order of the names, each many times over: a cache
    // that holds them spares reading them again. Only this connection, only while it exports.
    const Database::BulkMode bulk(db_);
    // The records come from one moment of the file even while the window saves.
    Transaction snapshot(db_, Transaction::Kind::Read);
    // A book that keeps no details (one of an earlier version, one filled from CSV files) is
    // spared reading them; the walk reads each record's with it, in the same statement.
    bool withDetails = writer_.writesDetails();
    try {
        withDetails = withDetails && details.anyKept();
    } catch (const StoreError &error) {
        if (!isDamage(error))
            throw;
    }
    FullWalk walk(db_, withDetails ? FullWalk::Details::With : FullWalk::Details::Without);
    // Counting reads the whole table once more: only for a bar that is drawn.
    ProgressBar progress(ProgressBar::drawable() ? walk.count() : 0);
    qint64 written = 0;
    ContactRecord record;
    while (std::optional<AddressRecord> row = walk.next()) {
        record.nome = row->fields[0];
        record.indirizzo = row->fields[1];
        record.telefono = row->fields[2];
        record.email = row->fields[3];
        record.uid = walk.uid();
        record.kept = walk.kept();
        detailsDamaged_ += walk.keptDamaged() ? 1 : 0;
        if (record.uid.isEmpty())
            record.uid = BookIdentity::uidFromRowid(book, row->rowid);
        writer_.write(record);
        progress.update(++written + walk.unreadable());
    }
    unreadable_ = walk.unreadable();
    indexDamaged_ = walk.indexDamaged();
    cutShort_ = walk.cutShort();
    return written;
}
