// SPDX-License-Identifier: GPL-3.0-or-later
#include "CheckJob.h"

#include "../store/AddressRecord.h"
#include "../store/BookIdentity.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/KeptDetails.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"
#include "../store/Transaction.h"
#include "../store/WriteGuard.h"

#include <QTextStream>

namespace {

// Enough lines to see what is wrong; a badly damaged file can give thousands.
constexpr int MaxReportedProblems = 20;

// What to do with a damaged book: save what still reads, go back to the last backup, and
// bring the saved records back on top of it (import skips those the backup already has).
QString damageAdvice(const QString &path, bool readable)
{
    QString advice = readable ? QStringLiteral("\nL'agenda è danneggiata. Cosa fare, a finestra "
                                               "chiusa:\n")
                              : QStringLiteral("\nSe il file era un'agenda, è danneggiato. Cosa "
                                               "fare, a finestra chiusa:\n");
    if (readable)
        advice += QStringLiteral("  1. salvare i record ancora leggibili:\n"
                                 "     agenda-tool export --db \"%1\" --format vcard "
                                 "--output recupero.vcf\n")
                      .arg(path);
    advice += QStringLiteral("  %1. rimettere al posto di \"%2\" l'ultima copia di sicurezza\n"
                             "     (quella fatta con agenda-tool backup);\n")
                  .arg(readable ? 2 : 1)
                  .arg(path);
    if (readable)
        advice += QStringLiteral("  3. riportarvi i record salvati (quelli già presenti vengono "
                                 "saltati):\n"
                                 "     agenda-tool import --db \"%1\" --format vcard "
                                 "recupero.vcf\n")
                      .arg(path);
    return advice;
}

} // namespace

// Triggers and views the program never makes: said, so the user knows the file holds them.
void CheckJob::noteForeignObjects(Database &db)
{
    Statement objects(db.handle(), "SELECT type, name, tbl_name FROM sqlite_schema "
                                   "WHERE type IN ('trigger', 'view') ORDER BY type, name");
    while (objects.step()) {
        // Those in the way of a write are problems of their own, told already.
        if (WriteGuard::writtenTables().contains(objects.text(2), Qt::CaseInsensitive))
            continue;
        if (objects.text(0) == QLatin1String("trigger"))
            report_ << QStringLiteral("Nota: il file contiene il trigger \"%1\" sulla tabella "
                                      "%2, che il programma non ha creato.\n")
                           .arg(objects.text(1), objects.text(2));
        else
            report_ << QStringLiteral("Nota: il file contiene la vista \"%1\", che il "
                                      "programma non ha creato.\n")
                           .arg(objects.text(1));
    }
}

CheckJob::CheckJob(QString path, QTextStream &report, bool repair)
    : path_(std::move(path)), report_(report), repair_(repair)
{
}

void CheckJob::checkNameKeys(Database &db, const std::function<void(const QString &)> &problem,
                             bool damaged)
{
    BookLayout layout(db);
    if (!layout.hasKeyColumn())
        return; // a book of the first version: the window brings it up to date
    const qint64 missing = layout.rowsWithoutKey();
    const BookIdentity identity(db);
    const qint64 withoutUid = identity.hasUidColumn() ? identity.rowsWithoutUid() : 0;
    if (repair_ && !WriteGuard::refusal(db.handle()).isEmpty()) {
        report_ << QStringLiteral("Chiavi dei nomi non corrette: l'agenda non si può modificare "
                                  "(vedi sopra).\n");
        return;
    }
    if (repair_ && damaged) {
        // Writing into damaged pages could lose what still reads.
        report_ << QStringLiteral("Chiavi dei nomi non corrette: il file è danneggiato; prima "
                                  "salvare i dati o ripristinare la copia di sicurezza.\n");
        return;
    }
    if (repair_) {
        layout.bringUpToDate();
        if (!layout.notice().isEmpty()) {
            problem(layout.notice());
            return;
        }
        const qint64 mended = layout.repairStaleKeys();
        report_ << QStringLiteral("Chiavi dei nomi aggiunte: %1, corrette: %2.\n")
                       .arg(missing)
                       .arg(mended);
        if (withoutUid > 0)
            report_ << QStringLiteral("UID assegnati: %1.\n").arg(withoutUid);
        return;
    }
    // Rows another program added without a key get it when the program next opens the book.
    if (missing > 0)
        report_ << QStringLiteral("Nota: %1 record senza chiave del nome (NomeChiave), aggiunti da "
                                  "un altro programma: la ricevono alla prossima apertura "
                                  "dell'agenda, o subito con agenda-tool check --repair.\n")
                       .arg(missing);
    // Likewise rows without a UID: until they have one, nothing outside the book can name them.
    if (withoutUid > 0)
        report_ << QStringLiteral("Nota: %1 record senza UID, aggiunti da un altro programma: lo "
                                  "ricevono alla prossima apertura dell'agenda, o subito con "
                                  "agenda-tool check --repair.\n")
                       .arg(withoutUid);
    for (const auto &[rowid, nome] : layout.staleKeys())
        problem(QStringLiteral("il record con rowid %1 (\"%2\") ha una chiave del nome che non "
                               "corrisponde più al nome, così è fuori posto nell'ordine e Trova "
                               "non lo trova: agenda-tool check --repair la corregge.")
                    .arg(rowid)
                    .arg(nome));
}

// Details whose record another program deleted: no record can take them (a UID is never given
// again), but they take room and a sync would read them.
void CheckJob::checkKeptDetails(Database &db, const std::function<void(const QString &)> &problem,
                                bool damaged)
{
    KeptDetails details(db);
    const QList<std::pair<QString, qint64>> orphans = details.orphans();
    // Details another program wrote in a form that does not read: the export leaves them out.
    const QStringList unreadable = details.damaged();
    if (orphans.isEmpty() && unreadable.isEmpty())
        return;
    if (repair_ && !damaged) {
        Transaction transaction(db.handle());
        const qint64 removedOrphans = details.removeOrphans();
        const qint64 removedDamaged = details.removeDamaged();
        transaction.commit();
        if (removedOrphans > 0)
            report_ << QStringLiteral("Dettagli rimossi perché il loro record non c'è più: %1.\n")
                           .arg(removedOrphans);
        if (removedDamaged > 0)
            report_ << QStringLiteral("Dettagli danneggiati rimossi (i loro record restano con i "
                                      "quattro campi): %1.\n")
                           .arg(removedDamaged);
        return;
    }
    for (const auto &[uid, count] : orphans)
        problem(QStringLiteral("%1 dettagli conservati (UID %2) non hanno più il loro record, "
                               "cancellato da un altro programma: agenda-tool check --repair li "
                               "rimuove.")
                    .arg(count)
                    .arg(uid));
    for (const QString &uid : unreadable)
        problem(QStringLiteral("i dettagli conservati con UID %1 sono danneggiati e non si "
                               "possono leggere (l'esportazione dà il record con i soli quattro "
                               "campi): agenda-tool check --repair li rimuove.")
                    .arg(uid));
}

CheckJob::Result CheckJob::run()
{
    try {
        Database db(path_);
        qint64 problems = 0;
        auto problem = [&](const QString &text) {
            if (++problems <= MaxReportedProblems)
                report_ << QStringLiteral("Problema: ") << text << '\n';
        };
        qint64 rows = 0;
        bool damaged = false;
        try {
            Statement integrity(db.handle(), "PRAGMA integrity_check");
            while (integrity.step()) {
                const QString line = integrity.text(0);
                if (line != QLatin1StringView("ok")) {
                    damaged = true;
                    problem(QStringLiteral("il file è danneggiato; SQLite segnala: ") + line);
                }
            }
            // A name of nothing but control characters (NUL among them) shows as empty too.
            Statement nameless(db.handle(), "SELECT rowid, Nome FROM Rubrica ORDER BY rowid");
            while (nameless.step()) {
                if (AddressRecord::nameShowsEmpty(nameless.text(1)))
                    problem(QStringLiteral("il record con rowid %1 non ha un nome visibile.")
                                .arg(nameless.integer(0)));
            }
            // Said before any repair, which it stops.
            if (const QString refusal = WriteGuard::refusal(db.handle()); !refusal.isEmpty())
                problem(refusal);
            checkNameKeys(db, problem, damaged);
            checkKeptDetails(db, problem, damaged);
            if (!BookLayout(db).indexServesTheWalk())
                problem(QStringLiteral(
                    "nessun indice serve l'ordine dei nomi (né l'indice NomeChiave né uno sul "
                    "campo Nome senza distinzione tra maiuscole e minuscole): ogni spostamento e "
                    "ogni ricerca leggono l'intera tabella. Il programma aggiunge l'indice "
                    "NomeChiave la prima volta che apre l'agenda, se il file si può scrivere."));
            noteForeignObjects(db);
            Statement count(db.handle(), "SELECT count(*) FROM Rubrica");
            rows = count.step() ? count.integer(0) : 0;
        } catch (const StoreError &) {
            // Damage already found may stop the reading that follows it; the file opened as an
            // address book, so it is reported as damaged rather than as unusable.
            if (problems == 0)
                throw;
            report_ << QStringLiteral("File danneggiato: non tutti i record si possono leggere.\n"
                                      "Trovati problemi di integrità: %1.\n")
                           .arg(problems);
            report_ << damageAdvice(path_, true);
            return ProblemsFound;
        }

        if (problems == 0) {
            report_ << QStringLiteral("Agenda integra: %1 record, nessun problema.\n").arg(rows);
            return Sound;
        }
        if (problems > MaxReportedProblems)
            report_ << QStringLiteral("... e altri %1.\n").arg(problems - MaxReportedProblems);
        report_ << (problems == 1 ? QStringLiteral("Trovato 1 problema")
                                  : QStringLiteral("Trovati %1 problemi").arg(problems))
                << QStringLiteral(" in %1 record.\n").arg(rows);
        if (damaged)
            report_ << damageAdvice(path_, true);
        return ProblemsFound;
    } catch (const StoreError &error) {
        report_
            << QStringLiteral("Agenda inutilizzabile: %1: %2\n").arg(path_, error.forTerminal());
        if (error.Number() == StoreError::UnrecognizedFormat)
            report_ << damageAdvice(path_, false);
        return Unusable;
    }
}
