#include "ImportJob.h"

#include "../formats/ContactSource.h"
#include "../formats/FormatError.h"
#include "../store/Transaction.h"
#include "ProgressBar.h"

#include "../store/AddressRecord.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/RecordInsert.h"
#include "../store/Statement.h"

#include <QTextStream>

ImportJob::ImportJob(Database &db, ContactSource &source, QTextStream &report, bool dryRun)
    : db_(db), source_(source), report_(report), dryRun_(dryRun)
{
}

void ImportJob::run()
{
    Transaction transaction(db_.handle());
    // Equal means all four fields equal, with Nome compared as the table compares it (its
    // NOCASE collation, through the index): "rossi mario" is the same entry as "Rossi Mario",
    // just as a search in the window finds either. The other fields must match exactly; a
    // field the table holds as NULL equals an empty one.
    Statement find(db_.handle(),
                   "SELECT 1 FROM Rubrica WHERE Nome = ?1 AND ifnull(Indirizzo, '') = ?2 "
                   "AND ifnull(Telefono, '') = ?3 AND ifnull(\"e-Mail\", '') = ?4 LIMIT 1");
    RecordInsert insert(db_.handle(), BookLayout(db_).hasKeyColumn());
    ProgressBar progress(source_.progressTotal());

    // Records are inserted as they come, inside the transaction, so a later copy of one in the
    // same file is found by the same query as a row that was there before.
    ContactRecord record;
    while (source_.next(record)) {
        progress.update(source_.progressDone());
        if (AddressRecord::nameShowsEmpty(record.nome)) {
            ++rejected_;
            report_ << QStringLiteral("Record %1 (riga %2) scartato: manca il nome.\n")
                           .arg(record.number)
                           .arg(record.line);
            continue;
        }
        const std::array<QString, 4> fields = {record.nome, record.indirizzo, record.telefono,
                                               record.email};
        find.restart();
        for (int i = 0; i < 4; ++i)
            find.bind(i + 1, fields[i]);
        const bool present = find.step();
        find.restart();
        if (present) {
            ++skipped_;
            continue;
        }
        insert.add(fields);
        ++added_;
    }
    // A file that gave no record at all is not what the user meant to import.
    if (added_ + skipped_ + rejected_ == 0)
        throw FormatError(QStringLiteral("nessun record letto: il file non contiene schede o "
                                         "righe di dati nel formato indicato."));
    if (!dryRun_)
        transaction.commit();
}
