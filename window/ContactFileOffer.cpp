// SPDX-License-Identifier: GPL-3.0-or-later
#include "ContactFileOffer.h"

#include "../formats/FormatError.h"
#include "../store/Database.h"
#include "../store/StoreError.h"
#include "../tools/FileImport.h"
#include "Dialogs.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace {

// A box shows the report's first lines; the totals, last, are always among them.
constexpr int ReportLinesShown = 12;

// Only a "csv" suffix picks the CSV reader, and in any letter case, so "Rubrica.CSV" counts too;
// any other suffix, or none at all, is read as a vCard.
FileImport::Format formatOf(const QString &file)
{
    // What the file manager hands over is a vCard by its type, whatever its name says.
    return QFileInfo(file).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
               ? FileImport::Format::Csv
               : FileImport::Format::VCard;
}

// Exactly one takes the singular; zero and every other count take the plural, so an empty file
// reads "0 contatti".
QString contacts(qint64 count)
{
    return count == 1 ? QStringLiteral("1 contatto") : QStringLiteral("%1 contatti").arg(count);
}

// Blank lines are dropped before counting. A report of 12 lines or fewer comes back whole. From 20
// lines it keeps the first 10, then adds "... e altre 9 righe." and then the totals line, which
// makes 12.
QString shortened(const QString &report)
{
    QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > ReportLinesShown) {
        const QString totals = lines.last();
        // left counts everything after the kept lines, including the totals line that is shown
        // anyway; that is why the notice gives left - 1.
        const qsizetype left = lines.size() - (ReportLinesShown - 2);
        lines = lines.mid(0, ReportLinesShown - 2);
        lines << QStringLiteral("... e altre %1 righe.").arg(left - 1) << totals;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ContactFileOffer::ContactFileOffer(Dialogs &dialogs, QString intoBook)
    : dialogs_(dialogs), intoBook_(std::move(intoBook))
{
}

bool ContactFileOffer::run(const QString &book, const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    try {
        // Both passes, the trial count and the real import, work on this one opened book.
        Database db(book);
        // The count comes from reading the file as the import will: the same records are
        // skipped and rejected then.
        QString trial;
        QTextStream trialReport(&trial);
        // The trial pass (true) is run only for its counts, which build the question; its report
        // text is never shown.
        const FileImport::Counts counts =
            FileImport::run(db, file, formatOf(file), true, trialReport);
        QString question =
            QStringLiteral("Il file \"%1\" contiene %2.").arg(name, contacts(counts.total()));
        // The skipped and rejected clauses appear only when they are not zero, so a clean file's
        // question gives just the total.
        if (counts.skipped > 0)
            question += QStringLiteral(" Già presenti nell'agenda, saranno saltati: %1.")
                            .arg(counts.skipped);
        if (counts.rejected > 0)
            question += QStringLiteral(" Senza nome, saranno scartati: %1.").arg(counts.rejected);
        // The pronoun agrees with the count: "Importarlo" for one contact, "Importarli" for zero
        // or many.
        question += QStringLiteral("\n\n%1 %2?")
                        .arg(counts.total() == 1 ? QStringLiteral("Importarlo")
                                                 : QStringLiteral("Importarli"),
                             intoBook_);
        // Any answer other than Yes, closing the box included, returns here before the second pass
        // runs.
        if (dialogs_.MsgBox(question, Dialogs::Question + Dialogs::YesNo) != Dialogs::Yes)
            return false;

        QString report;
        QTextStream importReport(&report);
        const FileImport::Counts done =
            FileImport::run(db, file, formatOf(file), false, importReport);
        // The flush moves the stream's buffered text into report before it is shortened.
        importReport.flush();
        // Rejected records turn the closing box into a warning; otherwise it is only information.
        dialogs_.MsgBox(
            QStringLiteral("Contatti importati da \"%1\".\n\n%2").arg(name, shortened(report)),
            done.rejected > 0 ? Dialogs::Exclamation : Dialogs::Information);
        // An import where every record was skipped or rejected returns false, so the window has
        // nothing new to show.
        return done.added > 0;
    } catch (const FormatError &error) {
        // A FormatError or a StoreError from either pass ends here; any other exception goes on to
        // the caller.
        failed(name, error.message());
    } catch (const StoreError &error) {
        failed(name, error.Description());
    }
    return false;
}

void ContactFileOffer::failed(const QString &file, const QString &reason)
{
    dialogs_.MsgBox(QStringLiteral("Impossibile importare i contatti di \"%1\".\n\n%2\n\n"
                                   "L'agenda non è stata modificata.")
                        .arg(file, reason),
                    Dialogs::Critical);
}
