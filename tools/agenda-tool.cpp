// SPDX-License-Identifier: GPL-3.0-or-later
#include "../formats/CsvWriter.h"
#include "../formats/FormatError.h"
#include "../formats/VCardWriter.h"
#include "../formats/VdirWriter.h"
#include "CheckJob.h"
#include "ExportJob.h"
#include "ExportTarget.h"
#include "FileImport.h"
#include "ProgressBar.h"
#include "SyncCommand.h"
#include "ToolCommandLine.h"

#include "../conversion/JetConversion.h"
#include "../store/BookBackup.h"
#include "../store/BookIdentity.h"
#include "../store/Database.h"
#include "../store/StoreError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// An existing path is refused, and so is a symbolic link whose target is gone: exists() follows
// the link and returns false in that case, so isSymLink stops create from writing through it. The
// FormatError reaches main, which exits 2.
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
    // CheckJob returns the exit code itself, with --repair passed on.
    return CheckJob(line.database(), out, line.repair()).run();
}

int exportRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    // No quick check here: export only reads, and on a damaged book it saves what still reads.
    std::unique_ptr<ContactWriter> writer;
    std::unique_ptr<ExportJob> job;
    // written counts the records the job exported; removed counts the card files the folder lost.
    qint64 written = 0;
    qint64 removed = 0;
    if (!line.vdir().isEmpty()) {
        // A folder gets each card whole, in a file of its own.
        auto vdir = std::make_unique<VdirWriter>(
            line.vdir(), line.vcardVersion(),
            BookIdentity(db).storedOrFromPlace().toString(QUuid::WithoutBraces));
        job = std::make_unique<ExportJob>(db, *vdir);
        written = job->run();
        // Only a walk that reached every record may take the cards of the others away.
        if (job->unreadable() == 0 && !job->indexDamaged() && !job->cutShort())
            removed = vdir->finish();
        // Moving the unique_ptr keeps the same object, so the job's reference stays valid; writer
        // is declared before job, so job is destroyed first.
        writer = std::move(vdir);
    } else {
        ExportTarget target(line.output(), line.database());
        try {
            if (line.format() == ToolCommandLine::Format::Csv)
                writer = std::make_unique<CsvWriter>(target.device());
            else
                writer = std::make_unique<VCardWriter>(target.device(), line.vcardVersion());
            job = std::make_unique<ExportJob>(db, *writer);
            written = job->run();
            // target.finish runs only after the job has written every record.
            target.finish();
        } catch (const FormatError &error) {
            // Written in place, part of the export may be out already: the work was done in
            // part, not left undone.
            if (!target.inPlace())
                throw target.failure(error.message());
            out.flush();
            // When written in place, part of the export is already out, so the exit is 1 rather
            // than 2.
            err << "agenda-tool: " << target.failure(error.message()).message() << '\n';
            return 1;
        }
    }
    // With the records on standard output the summary must stay out of their way.
    QTextStream &summary = line.output().isEmpty() && line.vdir().isEmpty() ? err : out;
    summary << "Esportati " << written << " record.\n";
    if (removed > 0)
        summary << "Tolte dalla cartella " << removed
                << " schede di record cancellati dopo l'esportazione precedente.\n";
    // Exit 0 needs all four checks clean: one unreadable record gives exit 1, even though every
    // other record was written.
    if (job->unreadable() == 0 && !job->indexDamaged() && !job->cutShort() &&
        job->detailsDamaged() == 0)
        return 0;
    // What could be read is saved above; the rest is named, never passed over in silence.
    summary.flush();
    // Each kind of damage found adds its own sentence to one line, followed by a pointer to check.
    err << "Attenzione: l'agenda è danneggiata.";
    if (job->unreadable() > 0)
        err << " Record illeggibili, non esportati: " << job->unreadable() << '.';
    if (job->indexDamaged())
        err << " L'indice Nome è danneggiato: gli ultimi record seguono l'ordine in cui furono "
               "aggiunti.";
    if (job->cutShort())
        err << " La lettura si è fermata prima della fine del file.";
    if (job->detailsDamaged() > 0)
        err << " Record esportati con i soli quattro campi, perché i dettagli conservati con "
               "loro sono danneggiati: "
            << job->detailsDamaged() << '.';
    err << "\nPer i dettagli: agenda-tool check\n";
    return 1;
}

int importRecords(const ToolCommandLine &line, QTextStream &out, QTextStream &err)
{
    Database db(line.database());
    const FileImport::Counts counts =
        FileImport::run(db, line.input(), line.format(), line.dryRun(), out, line.report());
    // The dry-run notice goes to err after out is flushed, so it follows the report on a shared
    // terminal.
    if (line.dryRun()) {
        out.flush();
        err << "Prova (--dry-run): l'agenda non è stata modificata.\n";
    }
    // The exit is 1 for rejected records or for a report that failed to write; a thrown error ends
    // in main with 2 and the note that the book is unchanged.
    return counts.rejected > 0 || counts.reportFailed ? 1 : 0;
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
    // progress is declared before result and outlives the summary; its destructor clears the bar
    // from stderr when convert returns.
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
    // Needed before parse: arguments() and applicationDirPath(), which gives the default book,
    // both come from it.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    ToolCommandLine line;
    // A wrong command line exits 2 before any file is opened.
    if (!line.parse(QCoreApplication::arguments())) {
        err << "agenda-tool: " << line.error() << "\nPer l'aiuto: agenda-tool --help\n";
        return 2;
    }
    try {
        // Every case returns, so the code after the try runs only when an error was caught.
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
        // Flushed first so earlier lines come before the error; forTerminal shapes the store's
        // message for a terminal.
        out.flush();
        err << "agenda-tool: " << line.database() << ": " << error.forTerminal() << '\n';
    } catch (const FormatError &error) {
        out.flush();
        err << "agenda-tool: " << error.message() << '\n';
    }
    // Only import and convert add a note that the book, or the original file, was left as it was.
    if (line.command() == ToolCommandLine::Command::Import)
        err << "Importazione annullata: l'agenda non è stata modificata.\n";
    if (line.command() == ToolCommandLine::Command::Convert)
        err << "Conversione annullata: il file originale non è stato modificato.\n";
    return 2;
}
