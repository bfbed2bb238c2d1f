#include "../formats/CsvContactSource.h"
#include "../formats/CsvWriter.h"
#include "../formats/FormatError.h"
#include "../formats/InputLines.h"
#include "../formats/VCardReader.h"
#include "../formats/VCardWriter.h"
#include "../formats/VdirWriter.h"
#include "CheckJob.h"
#include "ExportJob.h"
#include "ImportJob.h"
#include "ToolCommandLine.h"

#include "../store/Database.h"
#include "../store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace {

int create(const ToolCommandLine &line, QTextStream &out)
{
    // Said plainly here: the file may be a user's address book, and it stays as it is.
    if (QFileInfo(line.database()).exists() || QFileInfo(line.database()).isSymLink())
        throw FormatError(
            QStringLiteral("il file %1 esiste già e non viene sovrascritto.").arg(line.database()));
    Database::create(line.database());
    out << "Creata l'agenda vuota " << line.database() << '\n';
    return 0;
}

int check(const ToolCommandLine &line, QTextStream &out)
{
    return CheckJob(line.database(), out).run();
}

int exportRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    if (!line.vdir().isEmpty()) {
        VdirWriter writer(line.vdir(), line.vcardVersion());
        out << "Esportati " << ExportJob(db, writer).run() << " record.\n";
        return 0;
    }
    // A file is written whole or not at all; standard output goes as it comes.
    std::unique_ptr<QFileDevice> file;
    if (line.output().isEmpty()) {
        auto stdoutFile = std::make_unique<QFile>();
        if (!stdoutFile->open(stdout, QIODevice::WriteOnly))
            throw FormatError(QStringLiteral("impossibile scrivere sullo standard output."));
        file = std::move(stdoutFile);
    } else {
        auto saveFile = std::make_unique<QSaveFile>(line.output());
        if (!saveFile->open(QIODevice::WriteOnly))
            throw FormatError(QStringLiteral("impossibile scrivere %1: %2")
                                  .arg(line.output(), saveFile->errorString()));
        file = std::move(saveFile);
    }
    std::unique_ptr<ContactWriter> writer;
    if (line.format() == ToolCommandLine::Format::Csv)
        writer = std::make_unique<CsvWriter>(*file);
    else
        writer = std::make_unique<VCardWriter>(*file, line.vcardVersion());
    const qint64 written = ExportJob(db, *writer).run();
    if (!file->flush())
        throw FormatError(QStringLiteral("scrittura non riuscita: %1").arg(file->errorString()));
    if (auto *saveFile = qobject_cast<QSaveFile *>(file.get()); saveFile && !saveFile->commit())
        throw FormatError(QStringLiteral("impossibile scrivere %1: %2")
                              .arg(line.output(), saveFile->errorString()));
    // With the records on standard output the summary must stay out of their way.
    (line.output().isEmpty() ? err : out) << "Esportati " << written << " record.\n";
    return 0;
}

int importRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    QFile file(line.input());
    const bool opened = line.input() == QLatin1StringView("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : file.open(QIODevice::ReadOnly);
    if (!opened)
        throw FormatError(
            QStringLiteral("impossibile leggere %1: %2").arg(line.input(), file.errorString()));
    InputLines lines(file);
    std::unique_ptr<ContactSource> source;
    if (line.format() == ToolCommandLine::Format::Csv)
        source = std::make_unique<CsvContactSource>(lines);
    else
        source = std::make_unique<VCardReader>(lines);
    ImportJob job(db, *source, out, line.dryRun());
    try {
        job.run();
    } catch (const FormatError &error) {
        throw FormatError(line.input() + QStringLiteral(": ") + error.message());
    }
    out << source->readingNote() << job.leftOutSummary();
    out << "Aggiunti " << job.added() << ", saltati " << job.skipped() << ", scartati "
        << job.rejected() << ".\n";
    if (line.dryRun()) {
        out.flush();
        err << "Prova (--dry-run): l'agenda non è stata modificata.\n";
    }
    return job.rejected() > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    ToolCommandLine line;
    if (!line.parse(QCoreApplication::arguments())) {
        err << "agenda-tool: " << line.error() << "\nPer l'aiuto: agenda-tool --help\n";
        return 2;
    }
    try {
        switch (line.command()) {
        case ToolCommandLine::Command::Help:
            out << ToolCommandLine::helpText();
            return 0;
        case ToolCommandLine::Command::Create:
            return create(line, out);
        case ToolCommandLine::Command::Check:
            return check(line, out);
        case ToolCommandLine::Command::Export:
            return exportRecords(line, out, err);
        case ToolCommandLine::Command::Import:
            return importRecords(line, out, err);
        }
    } catch (const StoreError &error) {
        out.flush();
        err << "agenda-tool: " << line.database() << ": " << error.Description() << '\n';
    } catch (const FormatError &error) {
        out.flush();
        err << "agenda-tool: " << error.message() << '\n';
    }
    if (line.command() == ToolCommandLine::Command::Import)
        err << "Importazione annullata: l'agenda non è stata modificata.\n";
    return 2;
}
