#include "CheckJob.h"

#include "../store/Database.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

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
        report_ << QStringLiteral("Agenda inutilizzabile: ") << error.Description() << '\n';
        if (error.Number() == StoreError::UnrecognizedFormat)
            report_ << damageAdvice(path_, false);
        return Unusable;
    }
}
