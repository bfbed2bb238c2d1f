#include "ImportJob.h"

#include "../formats/ContactSource.h"
#include "../formats/FormatError.h"
#include "../store/Transaction.h"
#include "DuplicateKeys.h"
#include "ProgressBar.h"

#include "../store/AddressRecord.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/RecordInsert.h"

#include <QStringList>
#include <QTextStream>

namespace {

// Bulk work touches the same few index pages over and over; SQLite's 2 MiB default would read
// them again and again. Only this connection of the tool, only while it imports.
constexpr const char *BulkCacheSql = "PRAGMA main.cache_size = -65536";

} // namespace

ImportJob::ImportJob(Database &db, ContactSource &source, QTextStream &report, bool dryRun)
    : db_(db), source_(source), report_(report), dryRun_(dryRun)
{
}

void ImportJob::run()
{
    db_.exec(BulkCacheSql);
    Transaction transaction(db_);
    DuplicateKeys keys(db_);
    RecordInsert insert(db_, BookLayout(db_).hasKeyColumn());
    ProgressBar progress(source_.progressTotal());

    // Each record's digest goes in as it comes, so a later copy of one in the same file is
    // found by the same probe as a row that was there before. The fields go to SQLite in the
    // UTF-8 it holds, converted once.
    ContactRecord record;
    while (source_.next(record)) {
        progress.update(source_.progressDone());
        QString problem = record.problem;
        if (problem.isEmpty() && AddressRecord::nameShowsEmpty(record.nome))
            problem = QStringLiteral("manca il nome.");
        if (!problem.isEmpty()) {
            ++rejected_;
            report_ << QStringLiteral("Record %1 (riga %2) scartato: %3\n")
                           .arg(record.number)
                           .arg(record.line)
                           .arg(problem);
            continue;
        }
        for (int kind = 0; kind < ContactRecord::Kinds; ++kind)
            leftOut_[kind] += record.leftOut[kind];
        RecordInsert::Utf8Row row = {record.nome.toUtf8(), record.indirizzo.toUtf8(),
                                     record.telefono.toUtf8(), record.email.toUtf8()};
        row[AddressRecord::FieldCount] = keys.foldedName(row[0]);
        if (!keys.addIfNew({row[0], row[1], row[2], row[3]}, row[AddressRecord::FieldCount])) {
            ++skipped_;
            continue;
        }
        insert.queue(std::move(row));
        ++added_;
    }
    insert.flush();
    // A file that gave no record at all is not what the user meant to import.
    if (added_ + skipped_ + rejected_ == 0)
        throw FormatError(QStringLiteral("nessun record letto: il file non contiene schede o "
                                         "righe di dati nel formato indicato."));
    if (!dryRun_)
        transaction.commit();
}

QString ImportJob::leftOutSummary() const
{
    static const char *const names[ContactRecord::Kinds] = {
        "telefoni in più", "e-mail in più", "indirizzi in più", "note", "società", "altri dati"};
    QStringList parts;
    for (int kind = 0; kind < ContactRecord::Kinds; ++kind) {
        if (leftOut_[kind] > 0)
            parts
                << QStringLiteral("%1: %2").arg(QString::fromUtf8(names[kind])).arg(leftOut_[kind]);
    }
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Non importati (l'agenda ha solo nome, indirizzo, telefono ed e-mail): "
                          "%1.\n")
        .arg(parts.join(QStringLiteral(", ")));
}
