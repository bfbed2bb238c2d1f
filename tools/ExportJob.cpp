#include "ExportJob.h"

#include "../formats/ContactWriter.h"
#include "BookIdentity.h"
#include "ProgressBar.h"

#include "../store/Database.h"
#include "../store/NameWalk.h"
#include "../store/Transaction.h"

#include <optional>

ExportJob::ExportJob(Database &db, ContactWriter &writer) : db_(db), writer_(writer) {}

qint64 ExportJob::run()
{
    // Made, the first time, in a write of its own before the read transaction begins.
    const QUuid book = BookIdentity::of(db_);
    // The walk reads the table's pages in the order of the names, each many times over: a cache
    // that holds them spares reading them again. Only this connection, only while it exports.
    db_.exec("PRAGMA main.cache_size = -65536");
    // The records come from one moment of the file even while the window saves.
    Transaction snapshot(db_, Transaction::Kind::Read);
    FullWalk walk(db_);
    ProgressBar progress(walk.count());
    qint64 written = 0;
    ContactRecord record;
    while (std::optional<AddressRecord> row = walk.next()) {
        record.nome = row->fields[0];
        record.indirizzo = row->fields[1];
        record.telefono = row->fields[2];
        record.email = row->fields[3];
        record.uid = BookIdentity::recordUid(book, row->rowid);
        writer_.write(record);
        progress.update(++written + walk.unreadable());
    }
    unreadable_ = walk.unreadable();
    indexDamaged_ = walk.indexDamaged();
    cutShort_ = walk.cutShort();
    return written;
}
