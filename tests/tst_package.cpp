// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a package installs them: their command lines answered without a screen, the
// man pages against --help, one typeface in every box, and the books they make kept private.
#include "../store/Database.h"
#include "../store/StoreError.h"
#include "../window/Form1.h"
#include "../window/ProgramLook.h"
#include "../window/UserBook.h"
#include "support/ProgramRun.h"
#include "support/ScriptedDialogs.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The two programs the command-line tests run, as paths given by build definitions; each data row
// names one of them.
const QString Window = QStringLiteral(AGENDA_WINDOW);
const QString Tool = QStringLiteral(AGENDA_TOOL);

// The permission bits of a file or folder, as ls shows them in octal.
int modeOf(const QString &path)
{
    // The empty braces zero every field of the stat record before the call fills it.
    struct stat info
    {
    };
    // A path that cannot be stat'ed, such as a missing file, gives -1, so a comparison with 0600
    // or 0700 fails instead of reading an unset record.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky bits:
    // a regular file with st_mode 0100600 gives 0600.
    return int(info.st_mode & 07777);
}

// Runs a test step with the process's umask set, then puts the old one back.
class Umask
{
public:
    // ::umask installs the new mask and returns the previous one, so one call both sets and
    // remembers. The mask belongs to the whole process, and a child process started inside the
    // scope inherits it.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

// A man page's text as man shows it, without the font changes and escapes that break up words.
QString manText(const QString &page)
{
    // An unreadable or missing page gives an empty string, which both callers reject.
    QFile file(QStringLiteral(AGENDA_ASSETS "/") + page);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Removes the font escapes \fB, \fI, \fR and \fP. Together with the next line, "\fB\-\-db\fR"
    // becomes "--db", the form --help prints.
    text.replace(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")), QString());
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // An escaped, unbreakable space becomes a plain one so that phrases of several words, such as
    // "- per lo standard input", match.
    text.replace(QStringLiteral("\\ "), QStringLiteral(" "));
    return text;
}

} // namespace

// Each private slot is a test that QTEST_MAIN runs; a slot ending in _data supplies the rows for
// the slot of the same name without that suffix, which reads them with QFETCH.
class TstPackage : public QObject
{
    Q_OBJECT
private slots:
    // Exit code 0 is expected for --help and --version, 2 for a refused command line. "told" is
    // text that must appear in stdout or stderr.
    void optionsNeedNoScreen_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("told");
        // Every row inside the loop runs twice, once with no platform variable and once with
        // QT_QPA_PLATFORM=xcb. The row name's prefix tells the two apart.
        for (const QString &platform : {QString(), QStringLiteral("xcb")}) {
            const QString on =
                platform.isEmpty() ? QStringLiteral("no platform, ") : QStringLiteral("xcb, ");
            QTest::newRow(qPrintable(on + "--help"))
                << Window << platform << QStringList{"--help"} << 0 << "Uso: QuindoloAgenda1_0";
            QTest::newRow(qPrintable(on + "--version"))
                << Window << platform << QStringList{"--version"} << 0 << "QuindoloAgenda1_0 1.00";
            QTest::newRow(qPrintable(on + "unknown option"))
                << Window << platform << QStringList{"--bogus"} << 2
                << "opzione sconosciuta: --bogus";
            // A bare file name on the line is refused with code 2, and the message points to --db.
            QTest::newRow(qPrintable(on + "a book as a file of contacts"))
                << Window << platform << QStringList{"Agenda.mdb"} << 2 << "--db Agenda.mdb";
            // Qt's own -style and -reverse options are skipped, and --version still answers with
            // code 0.
            QTest::newRow(qPrintable(on + "Qt's own options are passed over"))
                << Window << platform << QStringList{"-style", "fusion", "-reverse", "--version"}
                << 0 << "QuindoloAgenda1_0 1.00";
            QTest::newRow(qPrintable(on + "a run needs a screen"))
                << Window << platform << QStringList{"--agenda-personale"} << 2
                << "nessuno schermo disponibile";
            QTest::newRow(qPrintable(on + "tool --help"))
                << Tool << platform << QStringList{"--help"} << 0 << "Uso: agenda-tool";
            QTest::newRow(qPrintable(on + "tool unknown option"))
                << Tool << platform << QStringList{"check", "--bogus"} << 2
                << "opzione sconosciuta: --bogus";
        }
        // These rows pass -platform on the command line itself with no platform variable, so each
        // runs once only.
        QTest::newRow("-platform xcb on the line")
            << Window << QString() << QStringList{"-platform", "xcb", "--db", "x.mdb"} << 2
            << "nessuno schermo disponibile";
        QTest::newRow("-platform with a mistake after it")
            << Window << QString() << QStringList{"-platform", "xcb", "--colore"} << 2
            << "opzione sconosciuta: --colore";
    }

    // Without a display Qt's desktop platforms abort the process: nothing here may reach them.
    void optionsNeedNoScreen()
    {
        QFETCH(QString, program);
        QFETCH(QString, platform);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, told);
        QTemporaryDir home;
        // The lambda prepares the process before it starts. The display variables are removed so
        // that no screen can be found, and HOME and the working folder point to a fresh temporary
        // folder, so anything the program creates lands where the check below looks.
        const Result result = run(program, arguments, {}, [&](QProcess &process) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char *name :
                 {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
                environment.remove(QString::fromLatin1(name));
            if (!platform.isEmpty())
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
            environment.insert(QStringLiteral("HOME"), home.path());
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(home.path());
        });
        // The failure message carries the exit code followed by stderr.
        QVERIFY2(result.code == code, qPrintable(QString::number(result.code) + result.err));
        QVERIFY2((result.out + result.err).contains(told), qPrintable(result.out + result.err));
        // Nothing was made on the way out: no per-user book without a window to show it.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".local"))));
    }

    // The licence is stated in every source file's first lines, as the copyright file says.
    void everySourceFileNamesItsLicence()
    {
        // Only files directly in each listed folder are taken, not those in subfolders; "." adds
        // the top-level files.
        const QDir top(QStringLiteral(AGENDA_SOURCE));
        QFileInfoList files;
        for (const char *folder :
             {"store", "window", "commands", "formats", "tools", "tests", "tests/support", "bench",
              "assets", "packaging", "files", "conversion", "fuzz", "sync", "."})
            files << QDir(top.filePath(QString::fromLatin1(folder)))
                         .entryInfoList(
                             {"*.cpp", "*.h", "*.sh", "*.cmake", "CMakeLists.txt", "*.1"},
                             QDir::Files);
        // Scripts without an extension are named one by one; if one is missing, its open fails the
        // check below.
        for (const char *script :
             {"dev", ".ci/run", "bench/run", "bench/make-contacts", "fuzz/run"})
            files << QFileInfo(top.filePath(QString::fromLatin1(script)));
        QStringList unmarked;
        for (const QFileInfo &info : files) {
            QFile file(info.filePath());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(info.filePath()));
            // Only the first 300 bytes are searched, so the marker must be near the top of each
            // file.
            if (!file.read(300).contains("SPDX-License-Identifier: GPL-3.0-or-later"))
                unmarked << top.relativeFilePath(info.filePath());
        }
        // Guards against a wrong source path: an empty list would otherwise pass with nothing
        // checked.
        QVERIFY(files.size() > 100);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QLatin1Char(' '))));
    }

    void manPagesDocumentEveryOption_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page");
        QTest::newRow("window") << Window << "QuindoloAgenda1_0.1";
        QTest::newRow("tool") << Tool << "agenda-tool.1";
    }

    void manPagesDocumentEveryOption()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        // Only stdout is used; the check below fails if --help prints nothing there.
        const QString help = run(program, {"--help"}).out;
        const QString text = manText(page);
        QVERIFY(!help.isEmpty() && !text.isEmpty());
        QStringList wanted;
        // The lookbehind keeps a hyphen inside a word from starting an option, so "e-mail" yields
        // nothing. The greedy tail keeps "--agenda-personale" whole.
        static const QRegularExpression option(QStringLiteral(R"((?<![\w-])--?[a-z][a-z-]*)"));
        for (const auto &match : option.globalMatch(help))
            wanted << match.captured();
        // The commands, at the start of their lines in the list of commands.
        static const QRegularExpression command(QStringLiteral(R"(^  ([a-z]+)\b)"),
                                                QRegularExpression::MultilineOption);
        for (const auto &match : command.globalMatch(help))
            wanted << match.captured(1);
        // This phrase is matched by neither pattern, so it is added by hand when --help prints it.
        if (help.contains(QStringLiteral("- per lo standard input")))
            wanted << QStringLiteral("- per lo standard input");
        // Each word is checked once, however often --help repeats it.
        wanted.removeDuplicates();
        for (const QString &word : wanted)
            QVERIFY2(text.contains(word), qPrintable(page + ": " + word));
    }

    // Same rows as the man-page option test; only the page column is read here.
    void manPagesAreSetForItalian_data() { manPagesDocumentEveryOption_data(); }

    // No hyphenation (English rules would split Italian words), and every .TP tag whole on the
    // one line that follows it: a font request right after the tag would be the tag's rest,
    // set as the start of the paragraph instead.
    void manPagesAreSetForItalian()
    {
        QFETCH(QString, page);
        QFile file(QStringLiteral(AGENDA_ASSETS "/") + page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Either request counts, but only as a whole line of its own.
        QVERIFY(lines.contains(QStringLiteral(".nh")) || lines.contains(QStringLiteral(".hy 0")));
        static const QRegularExpression fontRequest(
            QStringLiteral(R"(^\.(B|I|BR|BI|IR|IB|RB|RI)\b)"));
        // The bound keeps both following lines inside the list, so a .TP among the last two lines
        // is not checked.
        for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
            if (lines.at(i) != QLatin1String(".TP"))
                continue;
            QVERIFY2(!lines.at(i + 1).isEmpty(), qPrintable(page + ": .TP without a tag"));
            QVERIFY2(!fontRequest.match(lines.at(i + 2)).hasMatch(),
                     qPrintable(QStringLiteral("%1:%2: tag goes on: %3 / %4")
                                    .arg(page)
                                    .arg(i + 2)
                                    .arg(lines.at(i + 1), lines.at(i + 2))));
        }
    }

    // Every box, menu and input of the program shows the form's family, not whatever the
    // system's default sans serif resolves to (a monospace face on a minimal system).
    void oneTypefaceEverywhere()
    {
        // Runs before any widget below is made, so that every box is built after the look is set.
        ProgramLook::apply();
        ScriptedDialogs dialogs;
        QTemporaryDir folder;
        Form1 form(dialogs, folder.path());
        // QFontInfo reports the face that was actually resolved, not the one requested. Text1 is
        // one of the form's line edits.
        const QFontInfo formFace(form.findChild<QLineEdit *>(QStringLiteral("Text1"))->font());
        // The family is checked only where Liberation Sans is installed; elsewhere only the
        // non-monospace check applies.
        if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            QCOMPARE(formFace.family(), QStringLiteral("Liberation Sans"));
        QVERIFY(!formFace.fixedPitch());

        QMessageBox box(QMessageBox::Information, QStringLiteral("About"), QStringLiteral("x"));
        QInputDialog input;
        QLineEdit edit;
        // The context menu is owned by the caller, so unique_ptr deletes it when the test ends.
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        // Each widget's resolved family must equal the form's; a failure names the widget's class
        // and the family it got.
        for (QWidget *widget : std::initializer_list<QWidget *>{&box, &input, menu.get()}) {
            const QFontInfo face(widget->font());
            QVERIFY2(face.family() == formFace.family(),
                     qPrintable(QString::fromLatin1(widget->metaObject()->className()) + ": " +
                                face.family()));
            QVERIFY(!face.fixedPitch());
        }
    }

    void missingBookSaysHowToOpenThePerUserOne_data()
    {
        QTest::addColumn<bool>("given");
        QTest::addColumn<QString>("hint");
        // An installed program has no book beside it; a book named with --db is the user's
        // own choice, and only its absence is reported.
        QTest::newRow("beside the program")
            << false
            << "\n\nPer aprire la propria agenda personale (creata vuota al primo avvio): la voce "
               "\"QuindoloAgenda\" del menu delle applicazioni, oppure dal terminale "
               "QuindoloAgenda1_0 --agenda-personale";
        // With --db the box ends right after the error number, with no hint.
        QTest::newRow("given with --db") << true << "";
    }

    void missingBookSaysHowToOpenThePerUserOne()
    {
        QFETCH(bool, given);
        QFETCH(QString, hint);
        QTemporaryDir folder;
        const QString book = folder.filePath(QStringLiteral("Agenda.mdb"));
        ScriptedDialogs dialogs;
        // The expected text is built from StoreError's own description for 3024, so this test
        // follows that wording and checks only the framing and the hint.
        dialogs.expectBox(QStringLiteral("Impossibile aprire l'agenda \"%1\".\n\n%2 (errore 3024)")
                                  .arg(book, StoreError::fromNumber(3024).Description()) +
                              hint,
                          Dialogs::Critical, std::nullopt);
        // The form is made with the empty temporary folder, so no book is found beside it unless
        // --db's path is set.
        Form1 form(dialogs, folder.path());
        if (given)
            form.setBookPath(book);
        // A missing book makes load fail, and the next check requires that no empty book was
        // created in its place.
        QVERIFY(!form.load());
        VERIFY_BOXES(dialogs);
        QVERIFY(!QFileInfo::exists(book));
    }

    void newPerUserBookIsPrivate_data()
    {
        QTest::addColumn<int>("processMask");
        QTest::addColumn<bool>("dataFolderThere");
        // Umask 0 is the hard case: nothing is masked, so a mode of 0600 can only come from the
        // code that makes the book.
        QTest::newRow("usual umask, fresh home") << 022 << false;
        QTest::newRow("no umask at all, fresh home") << 0 << false;
        QTest::newRow("data folder already there") << 022 << true;
    }

    void newPerUserBookIsPrivate()
    {
        QFETCH(int, processMask);
        QFETCH(bool, dataFolderThere);
        QTemporaryDir home;
        // "dati" stands in as the data home and exists beforehand only in the third row, with the
        // mode 0755 a user might have given it.
        const QString data = home.filePath(QStringLiteral("dati"));
        if (dataFolderThere) {
            QVERIFY(QDir().mkdir(data));
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
        }
        // UserBook::prepare builds its path from this variable and the application name, as the
        // expected path below shows. Both are set before the call, and the variable is removed
        // afterwards.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QCoreApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
        QString book;
        {
            // The scope restores the old umask as soon as prepare returns, before any check or
            // save.
            const Umask mask{mode_t(processMask)};
            book = UserBook::prepare();
        }
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(book, data + QStringLiteral("/QuindoloAgenda1_0/Agenda.mdb"));
        QCOMPARE(modeOf(book), 0600);
        QCOMPARE(modeOf(QFileInfo(book).absolutePath()), 0700);
        // A folder the user had keeps its mode; one made for the book is the user's alone.
        QCOMPARE(modeOf(data), dataFolderThere ? 0755 : 0700);
        // Saving (with its journal) leaves the mode as it is.
        Database db(book);
        QVERIFY(sqlite3_exec(db.handle(), "INSERT INTO Rubrica (Nome) VALUES ('Anna')", nullptr,
                             nullptr, nullptr) == 0);
        QCOMPARE(modeOf(book), 0600);
    }

    // The user chose that mode; opening the book never changes it.
    void existingBookKeepsItsMode()
    {
        QTemporaryDir home;
        // The folder sits directly under the folder that becomes XDG_DATA_HOME, so prepare finds
        // this existing book and must leave it alone.
        const QString folder = home.filePath(QStringLiteral("QuindoloAgenda1_0"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0750) == 0);
        const QString book = folder + QStringLiteral("/Agenda.mdb");
        // The book is created first, then loosened to 0640, a mode that 0600 enforcement would
        // change.
        Database::create(book);
        QVERIFY(::chmod(QFile::encodeName(book).constData(), 0640) == 0);
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        QCoreApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
        // prepare returns the path of the book already there.
        QCOMPARE(UserBook::prepare(), book);
        qunsetenv("XDG_DATA_HOME");
        ScriptedDialogs dialogs;
        Form1 form(dialogs, home.path());
        form.setBookPath(book);
        // Loading opens the book; both modes are checked afterwards.
        QVERIFY(form.load());
        QCOMPARE(modeOf(book), 0640);
        QCOMPARE(modeOf(folder), 0750);
    }

    void toolMakesPrivateBooks_data()
    {
        QTest::addColumn<int>("processMask");
        QTest::newRow("usual umask") << 022;
        QTest::newRow("no umask") << 0;
    }

    void toolMakesPrivateBooks()
    {
        QFETCH(int, processMask);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Agenda.mdb"));
        // Declared outside the scope so that the umask is restored before the checks; the child
        // process inherits the mask when it starts.
        Result result;
        {
            const Umask mask{mode_t(processMask)};
            result = run(Tool, {"create", "--db", book});
        }
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(modeOf(book), 0600);
        // Converting an old book in its place keeps the mode the user gave it.
        const QString old = dir.filePath(QStringLiteral("Vecchia.mdb"));
        // An older-format fixture is copied into the fresh folder and given 0640 before being
        // converted in place.
        QVERIFY(QFile::copy(QStringLiteral(AGENDA_FIXTURES "/jet/jet4.mdb"), old));
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0640) == 0);
        {
            const Umask mask{mode_t(processMask)};
            result = run(Tool, {"convert", "--db", old});
        }
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(modeOf(old), 0640);
    }
};

// Builds the test's main function, which creates the application object the widgets above need and
// runs every private slot.
QTEST_MAIN(TstPackage)
#include "tst_package.moc"
