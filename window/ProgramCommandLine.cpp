#include "ProgramCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

bool ProgramCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("PERCORSO"));
    const QCommandLineOption perUser(QStringLiteral("agenda-personale"));
    parser.addOptions({help, version, db, perUser});
    const bool parsed = parser.parse(arguments);
    // A question is answered even when the rest of the line is wrong.
    if (parser.isSet(help)) {
        action_ = Action::Help;
        return true;
    }
    if (parser.isSet(version)) {
        action_ = Action::Version;
        return true;
    }
    if (!parsed) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            return fail(
                QStringLiteral("opzione sconosciuta: %1%2")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        return fail(QStringLiteral("l'opzione --db richiede il PERCORSO di un'agenda."));
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("argomento in più: %1").arg(parser.positionalArguments().first()));
    if (parser.isSet(db) && parser.isSet(perUser))
        return fail(QStringLiteral("indicare --db oppure --agenda-personale, non entrambe."));
    if (parser.isSet(db)) {
        if (parser.value(db).isEmpty())
            return fail(QStringLiteral("l'opzione --db richiede il PERCORSO di un'agenda."));
        book_ = Book::Given;
        databasePath_ = QFileInfo(parser.value(db)).absoluteFilePath();
    } else if (parser.isSet(perUser)) {
        book_ = Book::PerUser;
    }
    return true;
}

bool ProgramCommandLine::fail(const QString &error)
{
    error_ = error;
    return false;
}

QString ProgramCommandLine::helpText()
{
    return QStringLiteral(
        "Uso: QuindoloAgenda1_0 [OPZIONI]\n"
        "\n"
        "Agenda elettronica degli indirizzi: una finestra, un record alla volta.\n"
        "Senza opzioni apre il file Agenda.mdb che si trova accanto al programma.\n"
        "\n"
        "Opzioni:\n"
        "  --db PERCORSO        apre l'agenda PERCORSO (deve esistere: non viene mai creata)\n"
        "  --agenda-personale   apre l'agenda personale dell'utente, nella sua cartella dei\n"
        "                       dati; la crea vuota al primo avvio\n"
        "  -h, --help           mostra questo aiuto\n"
        "  -v, --version        mostra la versione\n"
        "\n"
        "Codici di uscita: 0 finestra chiusa; 1 errore durante l'uso; 2 agenda o riga di\n"
        "comando inutilizzabili.\n");
}

QString ProgramCommandLine::versionText()
{
    return QStringLiteral("QuindoloAgenda1_0 1.00\n");
}
