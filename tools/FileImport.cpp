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
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<ContactSource> openJet(const QString &path)
{
    try {
        return std::make_unique<JetChildSource>(path);
    } catch (const FormatError &error) {
        throw FormatError(path + QStringLiteral(": ") + error.message());
    }
}

} // namespace

FileImport::Counts FileImport::run(Database &db, const QString &input, Format format, bool dryRun,
                                   QTextStream &report)
{
    db.verifyIntact();
    QFile file(input);
    const bool opened = input == QLatin1StringView("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                        : file.open(QIODevice::ReadOnly);
    if (!opened)
        throw FormatError(
            QStringLiteral("impossibile leggere %1: %2").arg(input, file.errorString()));
    InputLines lines(file);
    std::unique_ptr<ContactSource> source;
    std::unique_ptr<ImportJob> job;
    if (format == Format::Mdb)
        source = openJet(input); // names the file in its own messages
    try {
        if (format == Format::Csv)
            source = std::make_unique<CsvContactSource>(lines);
        else if (format == Format::VCard)
            source = std::make_unique<VCardReader>(lines);
        job = std::make_unique<ImportJob>(db, *source, report, dryRun);
        job->run();
    } catch (const FormatError &error) {
        throw FormatError(input + QStringLiteral(": ") + error.message());
    }
    report << source->readingNote() << job->leftOutSummary();
    report << "Aggiunti " << job->added() << ", saltati " << job->skipped() << ", scartati "
           << job->rejected() << ".\n";
    return {job->added(), job->skipped(), job->rejected()};
}
