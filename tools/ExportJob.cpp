#include "ExportJob.h"

#include "../formats/ContactWriter.h"
#include "BookIdentity.h"
#include "ProgressBar.h"

#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/Statement.h"

ExportJob::ExportJob(Database &db, ContactWriter &writer) : db_(db), writer_(writer) {}

qint64 ExportJob::run()
{
    const QUuid book = BookIdentity::of(db_);
    Statement count(db_.handle(), "SELECT count(*) FROM Rubrica");
    ProgressBar progress(count.step() ? count.integer(0) : 0);

    // In the order the window walks the book, brought up to date as the window does on opening.
    BookLayout layout(db_);
    layout.bringUpToDate();
    const bool folded = layout.order() == BookLayout::Order::FoldedKey;
    Statement select(db_.handle(),
                     folded ? "SELECT Nome, Indirizzo, Telefono, \"e-Mail\", rowid FROM Rubrica "
                              "ORDER BY NomeChiave COLLATE BINARY, rowid"
                            : "SELECT Nome, Indirizzo, Telefono, \"e-Mail\", rowid FROM Rubrica "
                              "ORDER BY Nome COLLATE NOCASE, rowid");
    qint64 written = 0;
    ContactRecord record;
    while (select.step()) {
        record.nome = select.text(0);
        record.indirizzo = select.text(1);
        record.telefono = select.text(2);
        record.email = select.text(3);
        record.uid = BookIdentity::recordUid(book, select.integer(4));
        writer_.write(record);
        progress.update(++written);
    }
    return written;
}
