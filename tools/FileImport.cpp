// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileImport.h"

#include "../formats/CsvContactSource.h"
#include "../formats/FormatError.h"
#include "../formats/InputLines.h"
#include "../formats/JetChildSource.h"
#include "../formats/VCardReader.h"
#include "../store/Database.h"
#include "ImportJob.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<ContactSource> openJet(const QString &path)
{
    // The source's own error gets the path in front; any other exception passes unchanged.
    try {
        return std::make_unique<JetChildSource>(path);
    } catch (const FormatError &error) {
        throw FormatError(path + QStringLiteral(": ") + error.message());
    }
}

} // namespace

FileImport::Counts FileImport::run(Database &db, const QString &input, Format format, bool dryRun,
                                   QTextStream &report, const QString &reportPath)
{
    // The book is checked before any input is opened, so a damaged book fails before the file is
    // read.
    db.verifyIntact();
    QFile file(input);
    // "-" wraps the C library's stdin stream rather than opening a path.
    const bool opened = input == QLatin1StringView("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                        : file.open(QIODevice::ReadOnly);
    if (!opened)
        throw FormatError(
            QStringLiteral("impossibile leggere %1: %2").arg(input, file.errorString()));
    InputLines lines(file);
    std::unique_ptr<ContactSource> source;
    std::unique_ptr<ImportJob> job;
    QString reportFailure;
    // Opened outside the try below, whose catch would put the input name in front a second time.
    if (format == Format::Mdb)
        source = openJet(input); // names the file in its own messages
    try {
        if (format == Format::Csv)
            source = std::make_unique<CsvContactSource>(lines);
        else if (format == Format::VCard)
            source = std::make_unique<VCardReader>(lines);
        job = std::make_unique<ImportJob>(db, *source, report, dryRun);
        // The report is a QSaveFile: if anything below throws, it is destroyed uncommitted and no
        // partial report is left.
        std::optional<QSaveFile> reportFile;
        std::optional<QTextStream> contacts;
        if (!reportPath.isEmpty()) {
            reportFile.emplace(reportPath);
            if (!reportFile->open(QIODevice::WriteOnly))
                throw FormatError(QStringLiteral("impossibile scrivere %1: %2")
                                      .arg(reportPath, reportFile->errorString()));
            // The text stream is declared after the save file, so it is destroyed first.
            contacts.emplace(&*reportFile);
            job->setContactReport(&*contacts);
        }
        // The job commits its transaction itself unless this is a dry run; an exception from it
        // leaves the book unchanged.
        job->run();
        if (contacts) {
            contacts->flush();
            // The records are in the book by now: a report that cannot be written is said as
            // such, never as an import undone.
            if (!reportFile->commit())
                reportFailure = QStringLiteral("Il rapporto %1 non è stato scritto (%2); i "
                                               "contatti sono stati importati lo stesso.\n")
                                    .arg(reportPath, reportFile->errorString());
        }
    } catch (const FormatError &error) {
        // Only FormatError is given the input's name; StoreError leaves unchanged.
        throw FormatError(input + QStringLiteral(": ") + error.message());
    }
    // Written only after a successful run, so a failed import reports no totals.
    report << source->readingNote() << job->leftOutSummary();
    report << "Aggiunti " << job->added() << ", saltati " << job->skipped() << ", scartati "
           << job->rejected() << ".\n";
    report << reportFailure;
    // reportFailed is true only when the report's commit failed after the records came in.
    return {job->added(), job->skipped(), job->rejected(), !reportFailure.isEmpty()};
}
