// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// The options QApplication and its platforms take out of the line (with one or two dashes),
// those followed by a value first.
const QStringList QtOptionsWithValue = {
    QStringLiteral("platform"),
    QStringLiteral("platformpluginpath"),
    QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),
    QStringLiteral("qwindowgeometry"),
    QStringLiteral("geometry"),
    QStringLiteral("qwindowtitle"),
    QStringLiteral("title"),
    QStringLiteral("qwindowicon"),
    QStringLiteral("icon"),
    QStringLiteral("session"),
    QStringLiteral("display"),
    QStringLiteral("name"),
    QStringLiteral("style"),
    QStringLiteral("stylesheet"),
};
// Options that take no value; they are dropped only when written without '='.
const QStringList QtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("testability"),
    QStringLiteral("nograb"),  QStringLiteral("dograb"),      QStringLiteral("sync"),
};

// The line without Qt's own options; platform and display take the values of -platform and
// -display when they are there.
QStringList withoutQtOptions(const QStringList &arguments, QString &platform, QString &display)
{
    QStringList ours;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // "--" ends the options: it and everything after it pass unchanged to the parser, which
        // treats them as positional.
        if (argument == QLatin1String("--")) {
            ours << arguments.mid(i);
            break;
        }
        // The first entry, the program name, is always kept, as is anything not starting with a
        // dash.
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            ours << argument;
            continue;
        }
        // One or two dashes are accepted alike; "--platform=xcb" gives the name "platform" with an
        // attached value.
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool valueAttached = equals >= 0;
        if (valueAttached)
            name.truncate(equals);
        // qmljsdebugger is dropped only in its "=value" form.
        if (name == QLatin1String("qmljsdebugger") && valueAttached)
            continue;
        if (QtFlags.contains(name) && !valueAttached)
            continue;
        if (QtOptionsWithValue.contains(name)) {
            // Without '=', the value is the next argument, which ++i consumes; a trailing
            // "-display" with nothing after it yields an empty value, because QStringList::value
            // returns an empty string past the end.
            const QString value = valueAttached
                                      ? argument.mid(argument.indexOf(QLatin1Char('=')) + 1)
                                      : arguments.value(++i);
            // Of the options with a value, only platform and display are kept; the rest are
            // dropped.
            if (name == QLatin1String("platform"))
                platform = value;
            if (name == QLatin1String("display"))
                display = value;
            continue;
        }
        // Anything else, including unknown options, goes to the parser, which reports them.
        ours << argument;
    }
    return ours;
}

} // namespace

// Arguments are decoded from the local 8-bit encoding.
QStringList ProgramCommandLine::fromArgv(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool ProgramCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    // The only option that takes a value, named PERCORSO in the help.
    const QCommandLineOption db(QStringLiteral("db"), {}, QStringLiteral("PERCORSO"));
    const QCommandLineOption perUser(QStringLiteral("agenda-personale"));
    parser.addOptions({help, version, db, perUser});
    // platform_ and display_ are filled even when the parse then fails, and fields set before a
    // later failure keep their values.
    const bool parsed = parser.parse(withoutQtOptions(arguments, platform_, display_));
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
        // Only the first unknown option is reported; a one-letter name gets one dash and a longer
        // one two, so "x" shows as "-x" and "foo" as "--foo".
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().first();
            return fail(
                QStringLiteral("opzione sconosciuta: %1%2")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        // With no unknown option, the only other parse failure is --db given without its value.
        return fail(QStringLiteral("l'opzione --db richiede il PERCORSO di un'agenda."));
    }
    const QStringList files = parser.positionalArguments();
    // More than one positional argument is refused, naming the second.
    if (files.size() > 1)
        return fail(QStringLiteral("argomento in più: %1").arg(files.at(1)));
    if (!files.isEmpty()) {
        // An address book is opened with --db; only a file of contacts is taken as it stands.
        const QString suffix = QFileInfo(files.first()).suffix().toLower();
        if (suffix == QLatin1String("mdb") || suffix == QLatin1String("accdb"))
            return fail(QStringLiteral("argomento in più: %1 (per aprire un'agenda: --db %1)")
                            .arg(files.first()));
        // Made absolute against the current directory.
        contactsPath_ = QFileInfo(files.first()).absoluteFilePath();
    }
    // The two ways of choosing the book exclude each other.
    if (parser.isSet(db) && parser.isSet(perUser))
        return fail(QStringLiteral("indicare --db oppure --agenda-personale, non entrambe."));
    if (parser.isSet(db)) {
        // "--db=" with an empty value is refused like a missing one.
        if (parser.value(db).isEmpty())
            return fail(QStringLiteral("l'opzione --db richiede il PERCORSO di un'agenda."));
        // With neither option given, book_ stays BesideProgram.
        book_ = Book::Given;
        databasePath_ = QFileInfo(parser.value(db)).absoluteFilePath();
    } else if (parser.isSet(perUser)) {
        book_ = Book::PerUser;
    }
    return true;
}

// Returns false so callers can write "return fail(...)".
bool ProgramCommandLine::fail(const QString &error)
{
    error_ = error;
    return false;
}

QString ProgramCommandLine::helpText()
{
    return QStringLiteral(
        "Uso: QuindoloAgenda1_0 [OPZIONI] [FILE]\n"
        "\n"
        "Agenda elettronica degli indirizzi: una finestra, un record alla volta.\n"
        "Senza opzioni apre il file Agenda.mdb che si trova accanto al programma.\n"
        "Con un FILE di contatti (vCard .vcf, o CSV .csv) chiede se importarli\n"
        "nell'agenda, come agenda-tool import, poi apre la finestra.\n"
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
