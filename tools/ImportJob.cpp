// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImportJob.h"

#include "../formats/ContactSource.h"
#include "../formats/FormatError.h"
#include "../formats/VCardWriter.h"
#include "../store/Transaction.h"
#include "DuplicateKeys.h"
#include "ProgressBar.h"

#include "../store/AddressRecord.h"
#include "../store/BookIdentity.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/KeptDetails.h"
#include "../store/RecordInsert.h"

#include <QStringList>
#include <QTextStream>

ImportJob::ImportJob(Database &db, ContactSource &source, QTextStream &report, bool dryRun)
    : db_(db), source_(source), report_(report), dryRun_(dryRun)
{
}

void ImportJob::run()
{
    const Database::BulkMode bulk(db_);
    Transaction transaction(db_);
    // The book gets its identity and its records their UIDs before new ones join them, in the
    // import's transaction: an import that fails leaves the book as it was.
    BookLayout(db_).addMissingWithin();
    DuplicateKeys keys(db_);
    RecordInsert insert(db_, BookLayout(db_).hasKeyColumn());
    KeptDetails details(db_);
    ProgressBar progress(source_.progressTotal());

    // Each record's digest goes in as it comes, so a later copy of one in the same file is
    // found by the same probe as a row that was there before. The fields go to SQLite in the
    // UTF-8 it holds, converted once.
    ContactRecord record;
    while (source_.next(record)) {
        progress.update(source_.progressDone());
        for (const QString &note : record.notes)
            report_ << QStringLiteral("Record %1 (riga %2): %3\n")
                           .arg(record.number)
                           .arg(record.line)
                           .arg(note);
        QString problem = record.problem;
        if (problem.isEmpty() && AddressRecord::nameShowsEmpty(record.nome)) {
            // A contact with no name but a way to reach it comes in under that way, which the
            // user finds with Trova and can rename; only one with neither is refused.
            const bool byEmail = !AddressRecord::nameShowsEmpty(record.email);
            if (byEmail || !AddressRecord::nameShowsEmpty(record.telefono)) {
                record.nome = (byEmail ? record.email : record.telefono).trimmed();
                ++namedFromContact_;
                report_ << QStringLiteral("Record %1 (riga %2): senza nome, chiamato con %3 "
                                          "\"%4\".\n")
                               .arg(record.number)
                               .arg(record.line)
                               .arg(byEmail ? QStringLiteral("la sua e-mail")
                                            : QStringLiteral("il suo telefono"))
                               .arg(record.nome);
            } else {
                problem = QStringLiteral("manca il nome.");
            }
        }
        if (!problem.isEmpty()) {
            ++rejected_;
            report_ << QStringLiteral("Record %1 (riga %2) scartato: %3\n")
                           .arg(record.number)
                           .arg(record.line)
                           .arg(problem);
            reportContact(record, QStringLiteral("scartato: ") + problem);
            continue;
        }
        // What the four fields have no room for is kept beside them where the file gives it as
        // properties (a card), else counted as left out.
        auto &counts = record.kept.isEmpty() || !details.available() ? leftOut_ : kept_;
        for (int kind = 0; kind < ContactRecord::Kinds; ++kind)
            counts[kind] += record.leftOut[kind];
        RecordInsert::Utf8Row row = {record.nome.toUtf8(), record.indirizzo.toUtf8(),
                                     record.telefono.toUtf8(), record.email.toUtf8()};
        row[RecordInsert::KeySlot] = keys.foldedName(row[0]);
        if (!keys.addIfNew({row[0], row[1], row[2], row[3]}, row[RecordInsert::KeySlot])) {
            ++skipped_;
            reportContact(record, QStringLiteral("saltato: è già nell'agenda"));
            continue;
        }
        insert.queue(std::move(row), record.uid);
        // A UID the card brought may have details left behind by a record another program
        // deleted: they never pass to the one that comes in with it.
        if (!record.uid.isEmpty() && insert.lastUid() == BookIdentity::normalised(record.uid))
            details.remove(insert.lastUid());
        // A card that says only what the four fields say is written again from them alone.
        if (!VCardWriter::fieldsSayAll(record))
            details.queue(insert.lastUid(), record.kept);
        reportContact(record, QStringLiteral("aggiunto"));
        ++added_;
    }
    insert.flush();
    details.flush();
    // A file that gave no record at all is not what the user meant to import.
    if (added_ + skipped_ + rejected_ == 0)
        throw FormatError(QStringLiteral("nessun record letto: il file non contiene schede o "
                                         "righe di dati nel formato indicato."));
    if (!dryRun_)
        transaction.commit();
}

void ImportJob::reportContact(const ContactRecord &record, const QString &outcome)
{
    if (!contacts_)
        return;
    QTextStream &out = *contacts_;
    out << QStringLiteral("Record %1 (riga %2) \"%3\": %4\n")
               .arg(record.number)
               .arg(record.line)
               .arg(record.nome, outcome);
    static const char *const fields[] = {"", "Nome", "Indirizzo", "Telefono", "e-Mail"};
    const std::array<const QString *, 5> texts = {nullptr, &record.nome, &record.indirizzo,
                                                  &record.telefono, &record.email};
    std::array<bool, 5> told{};
    for (const KeptProperty &kept : record.kept) {
        // A property as its name and parameters: "TEL;TYPE=CELL", "X-CUSTOM-1;X-COLONNA=...".
        const QString property = QString::fromUtf8(kept.line.left(kept.line.indexOf(':')));
        if (kept.field >= KeptProperty::Nome && kept.field <= KeptProperty::EMail) {
            if (!record.fieldFrom[kept.field - 1].isEmpty())
                continue; // a field of a CSV file is told by its column, below
            told[kept.field] = true;
            out << QStringLiteral("  %1 \u2190 %2\n")
                       .arg(QLatin1StringView(fields[kept.field]), property);
        } else {
            out << QStringLiteral("  conservato \u2190 %1\n").arg(property);
        }
    }
    for (int field = KeptProperty::Nome; field <= KeptProperty::EMail; ++field) {
        if (told[field] || texts[field]->isEmpty())
            continue;
        const QString &from = record.fieldFrom[field - 1];
        const QString where = from.isEmpty()        ? QStringLiteral("dati del contatto")
                              : from.contains(u',') ? QStringLiteral("colonne ") + from
                                                    : QStringLiteral("colonna ") + from;
        out << QStringLiteral("  %1 \u2190 %2\n").arg(QLatin1StringView(fields[field]), where);
    }
}

namespace {

// "telefoni in più: 3, note: 1", or empty when every count is 0.
QString countsOf(const std::array<qint64, ContactRecord::Kinds> &counts)
{
    static const char *const names[ContactRecord::Kinds] = {
        "telefoni in più", "e-mail in più", "indirizzi in più", "note", "società", "altri dati"};
    QStringList parts;
    for (int kind = 0; kind < ContactRecord::Kinds; ++kind) {
        if (counts[kind] > 0)
            parts << QStringLiteral("%1: %2").arg(QString::fromUtf8(names[kind])).arg(counts[kind]);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString ImportJob::leftOutSummary() const
{
    QString summary;
    if (namedFromContact_ > 0)
        summary += QStringLiteral("Contatti senza nome, chiamati con la loro e-mail o il loro "
                                  "telefono: %1 (con Trova si ritrovano e si rinominano).\n")
                       .arg(namedFromContact_);
    if (const QString kept = countsOf(kept_); !kept.isEmpty())
        summary += QStringLiteral("Conservati come dettagli accanto a nome, indirizzo, telefono "
                                  "ed e-mail (li riporta l'esportazione vCard): %1.\n")
                       .arg(kept);
    if (const QString leftOut = countsOf(leftOut_); !leftOut.isEmpty())
        summary += QStringLiteral("Non importati (l'agenda ha solo nome, indirizzo, telefono ed "
                                  "e-mail): %1.\n")
                       .arg(leftOut);
    return summary;
}
