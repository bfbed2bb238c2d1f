#include "CheckJob.h"

#include "../store/AddressRecord.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <QTextStream>

namespace {

// Enough lines to see what is wrong; a badly damaged file can give thousands.
constexpr int MaxReportedProblems = 20;

} // namespace

// Triggers and views the program never makes: said, so the user knows the file holds them.
void CheckJob::noteForeignObjects(Database &db)
{
    Statement objects(db.handle(), "SELECT type, name, tbl_name FROM sqlite_schema "
                                   "WHERE type IN ('trigger', 'view') ORDER BY type, name");
    while (objects.step()) {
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

CheckJob::CheckJob(QString path, QTextStream &report) : path_(std::move(path)), report_(report) {}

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
        try {
            Statement integrity(db.handle(), "PRAGMA integrity_check");
            while (integrity.step()) {
                const QString line = integrity.text(0);
                if (line != QLatin1StringView("ok"))
                    problem(QStringLiteral("SQLite segnala: ") + line);
            }
            // A name of nothing but control characters (NUL among them) shows as empty too.
            Statement nameless(db.handle(), "SELECT rowid, Nome FROM Rubrica ORDER BY rowid");
            while (nameless.step()) {
                if (AddressRecord::nameShowsEmpty(nameless.text(1)))
                    problem(QStringLiteral("il record con rowid %1 non ha un nome visibile.")
                                .arg(nameless.integer(0)));
            }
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
        return ProblemsFound;
    } catch (const StoreError &error) {
        report_
            << QStringLiteral("Agenda inutilizzabile: %1: %2\n").arg(path_, error.Description());
        return Unusable;
    }
}
