#include "CheckJob.h"

#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <QTextStream>

namespace {

// Enough lines to see what is wrong; a badly damaged file can give thousands.
constexpr int MaxReportedProblems = 20;

} // namespace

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
            Statement nameless(db.handle(),
                               "SELECT rowid FROM Rubrica WHERE Nome IS NULL OR Nome = '' "
                               "ORDER BY rowid");
            while (nameless.step())
                problem(QStringLiteral("il record con rowid %1 non ha il nome.")
                            .arg(nameless.integer(0)));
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
        report_ << QStringLiteral("Agenda inutilizzabile: ") << error.Description() << '\n';
        return Unusable;
    }
}
