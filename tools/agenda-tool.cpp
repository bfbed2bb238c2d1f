#include "../formats/CsvContactSource.h"
#include "../formats/CsvWriter.h"
#include "../formats/FormatError.h"
#include "../formats/InputLines.h"
#include "../formats/JetContactSource.h"
#include "../formats/VCardReader.h"
#include "../formats/VCardWriter.h"
#include "../formats/VdirWriter.h"
#include "CheckJob.h"
#include "ExportJob.h"
#include "ExportTarget.h"
#include "ImportJob.h"
#include "ProgressBar.h"
#include "SyncCommand.h"
#include "ToolCommandLine.h"

#include "../store/BookBackup.h"
#include "../store/Database.h"
#include "../store/JetConversion.h"
#include "../store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <optional>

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
    return CheckJob(line.database(), out, line.repair()).run();
}

int exportRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    // No quick check here: export only reads, and on a damaged book it saves what still reads.
    std::unique_ptr<ContactWriter> writer;
    std::unique_ptr<ExportJob> job;
    qint64 written = 0;
    if (!line.vdir().isEmpty()) {
        // A folder gets each card whole, in a file of its own.
        writer = std::make_unique<VdirWriter>(line.vdir(), line.vcardVersion());
        job = std::make_unique<ExportJob>(db, *writer);
        written = job->run();
    } else {
        ExportTarget target(line.output(), line.database());
        try {
            if (line.format() == ToolCommandLine::Format::Csv)
                writer = std::make_unique<CsvWriter>(target.device());
            else
                writer = std::make_unique<VCardWriter>(target.device(), line.vcardVersion());
            job = std::make_unique<ExportJob>(db, *writer);
            written = job->run();
        } catch (const FormatError &error) {
            throw target.failure(error.message());
        }
        target.finish();
    }
    // With the records on standard output the summary must stay out of their way.
    QTextStream &summary = line.output().isEmpty() && line.vdir().isEmpty() ? err : out;
    summary << "Esportati " << written << " record.\n";
    if (job->unreadable() == 0 && !job->indexDamaged() && !job->cutShort())
        return 0;
    // What could be read is saved above; the rest is named, never passed over in silence.
    summary.flush();
    err << "Attenzione: l'agenda è danneggiata.";
    if (job->unreadable() > 0)
        err << " Record illeggibili, non esportati: " << job->unreadable() << '.';
    if (job->indexDamaged())
        err << " L'indice Nome è danneggiato: gli ultimi record seguono l'ordine in cui furono "
               "aggiunti.";
    if (job->cutShort())
        err << " La lettura si è fermata prima della fine del file.";
    err << "\nPer i dettagli: agenda-tool check\n";
    return 1;
}

std::unique_ptr<ContactSource> openJet(const QString &path)
{
    try {
        return std::make_unique<JetContactSource>(path);
    } catch (const FormatError &error) {
        throw FormatError(path + QStringLiteral(": ") + error.message());
    }
}

int importRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    db.verifyIntact();
    QFile file(line.input());
    const bool opened = line.input() == QLatin1StringView("-")
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : file.open(QIODevice::ReadOnly);
    if (!opened)
        throw FormatError(
            QStringLiteral("impossibile leggere %1: %2").arg(line.input(), file.errorString()));
    InputLines lines(file);
    std::unique_ptr<ContactSource> source;
    std::unique_ptr<ImportJob> job;
    if (line.format() == ToolCommandLine::Format::Mdb)
        source = openJet(line.input()); // names the file in its own messages
    try {
        if (line.format() == ToolCommandLine::Format::Csv)
            source = std::make_unique<CsvContactSource>(lines);
        else if (line.format() == ToolCommandLine::Format::VCard)
            source = std::make_unique<VCardReader>(lines);
        job = std::make_unique<ImportJob>(db, *source, out, line.dryRun());
        job->run();
    } catch (const FormatError &error) {
        throw FormatError(line.input() + QStringLiteral(": ") + error.message());
    }
    out << source->readingNote() << job->leftOutSummary();
    out << "Aggiunti " << job->added() << ", saltati " << job->skipped() << ", scartati "
        << job->rejected() << ".\n";
    if (line.dryRun()) {
        out.flush();
        err << "Prova (--dry-run): l'agenda non è stata modificata.\n";
    }
    return job->rejected() > 0 ? 1 : 0;
}

int backup(const ToolCommandLine &line, QTextStream &out)
{
    const Database db(line.database());
    BookBackup::copy(db, line.output());
    out << "Copia di sicurezza di " << line.database() << " scritta in " << line.output() << '\n';
    return 0;
}

int convert(const ToolCommandLine &line, QTextStream &out)
{
    JetConversion conversion(line.database());
    // The number of rows is known once the conversion has opened the file.
    std::optional<ProgressBar> progress;
    const JetConversion::Result result = conversion.run([&progress](qint64 done, qint64 total) {
        if (!progress)
            progress.emplace(total);
        progress->update(done);
    });
    out << "Convertita l'agenda " << line.database() << ": " << result.rows << " record.\n"
        << "L'originale è conservato come " << result.backupPath << ".\n";
    if (result.nameless > 0)
        out << result.nameless << " record senza nome ora si chiamano \""
            << JetConversion::placeholderName(1) << "\" e seguenti: correggerli.\n";
    return 0;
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
        case ToolCommandLine::Command::Version:
            out << ToolCommandLine::versionText();
            return 0;
        case ToolCommandLine::Command::Backup:
            return backup(line, out);
        case ToolCommandLine::Command::Convert:
            return convert(line, out);
        case ToolCommandLine::Command::Sync:
            return SyncCommand::run(line, out, err);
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
    if (line.command() == ToolCommandLine::Command::Convert)
        err << "Conversione annullata: il file originale non è stato modificato.\n";
    return 2;
}
