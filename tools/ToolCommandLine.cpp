// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Parses once, then settles things in order: help, version, the database path, the command word,
// and the options each command allows. Every refusal goes through fail and leaves error_ set, with
// the fields read so far kept: database_ is filled before the command is known. Options are
// checked against the command here rather than by the command itself, so each command can rely on
// any value it reads having been meant for it.
bool ToolCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // help and version take no value; every option built with a value name needs one, so a line
    // ending in --db fails to parse.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("PERCORSO"));
    const QCommandLineOption format(QStringLiteral("format"), {}, QStringLiteral("FORMATO"));
    const QCommandLineOption output(QStringLiteral("output"), {}, QStringLiteral("FILE"));
    const QCommandLineOption version(QStringLiteral("vcard-version"), {}, QStringLiteral("N"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"));
    const QCommandLineOption vdir(QStringLiteral("vdir"), {}, QStringLiteral("CARTELLA"));
    const QCommandLineOption repair(QStringLiteral("repair"));
    const QCommandLineOption report(QStringLiteral("report"), {}, QStringLiteral("FILE"));
    const QCommandLineOption toolVersion(
        QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption url(QStringLiteral("url"), {}, QStringLiteral("URL"));
    const QCommandLineOption user(QStringLiteral("user"), {}, QStringLiteral("NOME"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {},
                                          QStringLiteral("FILE"));
    parser.addOptions({help, db, format, output, version, dryRun, vdir, repair, report, toolVersion,
                       url, user, passwordFile});
    // Only the first unknown name is reported, with one dash for a single letter: -x, --colour.
    // Any other parse failure is taken to be a missing value.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            return fail(
                QStringLiteral("opzione sconosciuta: %1%2")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        return fail(QStringLiteral("un'opzione richiede un valore."));
    }
    // Help is looked at before version and before the command word, so agenda-tool -h anything
    // shows the help and succeeds.
    if (parser.isSet(help)) {
        command_ = Command::Help;
        return true;
    }
    if (parser.isSet(toolVersion)) {
        command_ = Command::Version;
        return true;
    }

    // The default is beside the executable, not in the working directory: a program in /opt/a/bin
    // reads /opt/a/bin/Agenda.mdb, with the platform's separator.
    database_ = parser.isSet(db) ? parser.value(db)
                                 : QCoreApplication::applicationDirPath() + QDir::separator() +
                                       QStringLiteral("Agenda.mdb");
    QStringList positional = parser.positionalArguments();
    // Help and version need no command; everything else does.
    if (positional.isEmpty())
        return fail(
            QStringLiteral("manca il comando (create, check, export, import, backup, convert o "
                           "sync)."));
    // takeFirst leaves in positional only the command's own arguments, which the branches below
    // consume or refuse.
    const QString name = positional.takeFirst();
    if (name == QLatin1StringView("create"))
        command_ = Command::Create;
    else if (name == QLatin1StringView("check"))
        command_ = Command::Check;
    else if (name == QLatin1StringView("export"))
        command_ = Command::Export;
    else if (name == QLatin1StringView("import"))
        command_ = Command::Import;
    else if (name == QLatin1StringView("backup"))
        command_ = Command::Backup;
    else if (name == QLatin1StringView("convert"))
        command_ = Command::Convert;
    else if (name == QLatin1StringView("sync"))
        command_ = Command::Sync;
    else
        return fail(QStringLiteral("comando sconosciuto: %1").arg(name));

    // Taken before the sync branch returns, so the other commands can refuse these three options
    // afterwards.
    const bool syncOptions = parser.isSet(url) || parser.isSet(user) || parser.isSet(passwordFile);
    if (command_ == Command::Sync) {
        // sync returns from this block and skips every check that follows; what it refuses here
        // are the options of the file commands and of check.
        if (parser.isSet(format) || parser.isSet(output) || parser.isSet(version) ||
            parser.isSet(dryRun) || parser.isSet(vdir) || parser.isSet(repair))
            return fail(QStringLiteral(
                "il comando sync accetta solo --db, --url, --user e --password-file."));
        // Without --url, the settings file gives the server and the user.
        url_ = parser.value(url);
        user_ = parser.value(user);
        passwordFile_ = parser.value(passwordFile);
        // sync takes no file, so any positional argument is refused.
        if (!positional.isEmpty())
            return fail(QStringLiteral("argomento in più: %1").arg(positional.first()));
        return true;
    }
    if (syncOptions)
        return fail(QStringLiteral("--url, --user e --password-file valgono solo per sync."));
    // --repair and --report each belong to one command; when absent, repair_ is false and report_
    // is empty.
    if (parser.isSet(repair) && command_ != Command::Check)
        return fail(QStringLiteral("--repair vale solo per check."));
    repair_ = parser.isSet(repair);
    if (parser.isSet(report) && command_ != Command::Import)
        return fail(QStringLiteral("--report vale solo per import."));
    report_ = parser.value(report);
    // transfer means export or import. Backup is spared the format, output, version and dry-run
    // refusal because it needs --output and refuses the rest itself further down; --vdir is
    // refused for every command except the two transfers.
    const bool transfer = command_ == Command::Export || command_ == Command::Import;
    if (!transfer && (parser.isSet(vdir) || (command_ != Command::Backup &&
                                             (parser.isSet(format) || parser.isSet(output) ||
                                              parser.isSet(version) || parser.isSet(dryRun)))))
        return fail(QStringLiteral("il comando %1 accetta solo --db.").arg(name));
    if (command_ == Command::Import) {
        // Import reads one file, so the options that shape written output are refused.
        if (parser.isSet(output) || parser.isSet(version) || parser.isSet(vdir))
            return fail(
                QStringLiteral("--output, --vdir e --vcard-version valgono solo per export."));
        // Exactly one argument must remain after the command: the file, or - for standard input.
        if (positional.size() != 1)
            return fail(QStringLiteral("import richiede un solo FILE da leggere (- per lo "
                                       "standard input)."));
        input_ = positional.takeFirst();
        dryRun_ = parser.isSet(dryRun);
    }
    if (transfer) {
        // Without --format the file's own name tells it; standard input and output do not.
        QString formatName = parser.value(format).toLower();
        // Import takes the suffix from its input and export from --output; standard input (-) and
        // standard output (empty) have no suffix, so they need --format.
        const QString file = command_ == Command::Import ? input_ : parser.value(output);
        if (!parser.isSet(format)) {
            // Rubrica.VCF gives suffix vcf and so vcard; --vdir means vcard whatever the suffix;
            // an unknown suffix leaves formatName empty for the refusal below.
            const QString suffix = QFileInfo(file).suffix().toLower();
            if (parser.isSet(vdir) || suffix == QLatin1StringView("vcf") ||
                suffix == QLatin1StringView("vcard"))
                formatName = QStringLiteral("vcard");
            else if (suffix == QLatin1StringView("csv"))
                formatName = suffix;
            else if (suffix == QLatin1StringView("mdb") || suffix == QLatin1StringView("accdb"))
                formatName = QStringLiteral("mdb");
        }
        // mdb is read only by import: an export naming mdb, or any unrecognized name, is refused
        // with the two formats it can write.
        if (formatName == QLatin1StringView("vcard"))
            format_ = Format::VCard;
        else if (formatName == QLatin1StringView("csv"))
            format_ = Format::Csv;
        else if (formatName == QLatin1StringView("mdb") && command_ == Command::Import)
            format_ = Format::Mdb;
        else if (command_ == Command::Import)
            return fail(QStringLiteral("indicare --format vcard, --format csv o --format mdb."));
        else
            return fail(QStringLiteral("indicare --format vcard oppure --format csv."));
    }
    if (command_ == Command::Export) {
        if (parser.isSet(dryRun))
            return fail(QStringLiteral("--dry-run vale solo per import."));
        // Only the strings 3 and 4 pass, so 4.0 is refused; format_ is already settled, from
        // --format or from the suffix, when the vCard check runs.
        if (parser.isSet(version)) {
            const QString number = parser.value(version);
            if (number != QLatin1StringView("3") && number != QLatin1StringView("4"))
                return fail(QStringLiteral("--vcard-version vale 3 oppure 4."));
            if (format_ != Format::VCard)
                return fail(QStringLiteral("--vcard-version vale solo con --format vcard."));
            vcardVersion_ = number.toInt();
        }
        // Both are read unconditionally and are empty when absent; an empty output_ means standard
        // output.
        output_ = parser.value(output);
        vdir_ = parser.value(vdir);
        // --vdir writes its own files, so --output is refused beside it, as is any explicit format
        // other than vCard, as in --vdir d --format csv.
        if (!vdir_.isEmpty() && (parser.isSet(output) || format_ != Format::VCard))
            return fail(QStringLiteral("--vdir scrive solo vCard e non va con --output."));
    }
    // Backup reaches here having been spared the shared refusal above; its own options are checked
    // now.
    if (command_ == Command::Backup) {
        if (parser.isSet(format) || parser.isSet(version) || parser.isSet(dryRun))
            return fail(QStringLiteral("il comando backup accetta solo --db e --output."));
        output_ = parser.value(output);
        // The copy has no standard-output form, so a named file is required.
        if (output_.isEmpty())
            return fail(QStringLiteral("backup richiede --output FILE, il file della copia."));
    }
    // Import has already taken its one file; for every other command still here, any argument left
    // over is one too many.
    if (!positional.isEmpty())
        return fail(QStringLiteral("argomento in più: %1").arg(positional.first()));
    return true;
}

// Stores the message and returns false, so each refusal is a single return fail(...).
bool ToolCommandLine::fail(const QString &error)
{
    error_ = error;
    return false;
}

QString ToolCommandLine::helpText()
{
    // The option rules written here match the checks in parse: --repair only for check, --report
    // only for import, --vdir only with vCard and without --output.
    return QStringLiteral(
        "Uso: agenda-tool COMANDO [OPZIONI]\n"
        "\n"
        "Comandi:\n"
        "  create            crea una nuova agenda vuota (tabella Rubrica, indice Nome);\n"
        "                    rifiuta se il file esiste già.\n"
        "  check             controlla l'agenda: integrità del file, tabella, campi, indice\n"
        "                    e record senza nome; elenca trigger e viste. Con --repair\n"
        "                    corregge le chiavi dei nomi (NomeChiave) mancanti o non più\n"
        "                    uguali al nome e dà un UID ai record che ne sono senza, come\n"
        "                    li lascia un altro programma.\n"
        "  export [--format vcard|csv] [--output FILE | --vdir CARTELLA]\n"
        "         [--vcard-version 3|4]\n"
        "                    scrive tutti i record nell'ordine dell'agenda, sullo standard\n"
        "                    output, nel FILE o, con --vdir, un file UID.vcf per scheda\n"
        "                    nella CARTELLA (vCard 4.0 se non indicato altrimenti).\n"
        "  import [--format vcard|csv] FILE [--dry-run]\n"
        "                    aggiunge i record del FILE (- per lo standard input; vCard\n"
        "                    2.1, 3.0, 4.0; CSV con intestazione, UTF-8 o Windows-1252);\n"
        "                    salta quelli già presenti, scarta quelli senza nome.\n"
        "                    Con --dry-run mostra cosa farebbe senza scrivere nulla.\n"
        "                    Con --report FILE scrive nel FILE, per ogni contatto, dove è\n"
        "                    andato ciascun dato: i quattro campi e i dettagli conservati.\n"
        "  backup --output FILE\n"
        "                    copia di sicurezza dell'agenda, coerente anche mentre la\n"
        "                    finestra è aperta; FILE viene sostituito solo a copia finita.\n"
        "  import [--format mdb] FILE [--dry-run]\n"
        "                    lo stesso dalla tabella Rubrica di un database Jet o ACE\n"
        "                    (.mdb, .accdb) dei vecchi programmi per Windows.\n"
        "  sync --url URL [--user NOME] [--password-file FILE]\n"
        "                    sincronizza nei due sensi l'agenda con una rubrica CardDAV\n"
        "                    (URL della rubrica, del server o /.well-known/carddav). La\n"
        "                    password si chiede solo se il server la vuole: dal FILE\n"
        "                    (leggibile solo dal proprietario), dal portachiavi del\n"
        "                    desktop o dal terminale. Senza --url valgono url e user di\n"
        "                    ~/.config/QuindoloAgenda1_0/sync.conf.\n"
        "  convert           converte l'agenda, se è nel formato Jet o ACE, nel formato di\n"
        "                    questo programma, al suo posto; l'originale resta accanto\n"
        "                    come Agenda.mdb.jet (o il primo nome libero).\n"
        "\n"
        "Senza --format il formato viene dal nome del file (.vcf, .vcard, .csv, .mdb,\n"
        ".accdb).\n"
        "\n"
        "Opzioni:\n"
        "  --db PERCORSO     il file dell'agenda (predefinito: Agenda.mdb accanto al\n"
        "                    programma)\n"
        "  -h, --help        mostra questo aiuto\n"
        "  -v, --version     mostra la versione\n"
        "\n"
        "Codici di uscita: 0 fatto; 1 record scartati, problemi trovati dal controllo o\n"
        "record illeggibili saltati dall'esportazione; 2 file o dati inutilizzabili (nulla\n"
        "viene scritto). Per sync: 0 sincronizzata; 1 qualcosa da guardare (elencato);\n"
        "2 errore: quanto fatto resta registrato e la volta dopo si riprende da lì.\n");
}

QString ToolCommandLine::versionText()
{
    return QStringLiteral("agenda-tool 1.00\n");
}
