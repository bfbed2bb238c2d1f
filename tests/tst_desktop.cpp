// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a desktop runs them: their command lines, the per-user book, Qt's Italian
// texts, long fields, and the tool's backup and rescue of a damaged book.
#include "../store/Database.h"
#include "../window/QtTranslations.h"
#include "support/FormHarness.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QtTest>
#include <sqlite3.h>

namespace {

// Whether the running process has the file open, as the window keeps its book.
bool holdsOpen(const QProcess &process, const QString &path)
{
    // canonicalFilePath() is empty when the file does not exist, so a missing book is never
    // reported as held.
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    // On Linux each entry under /proc/PID/fd is a link to what that descriptor has open. The
    // process holds the file when any link's target equals the canonical path.
    QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
    const QStringList entries =
        fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries)
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted)
            return true;
    return false;
}

// The window keeps running until it is closed; the tests stop it once they have seen enough.
void stop(QProcess &process)
{
    // The window never exits by itself, so it is killed. waitForFinished(-1) waits with no time
    // limit so the process is gone before the temporary folder is removed.
    process.kill();
    process.waitForFinished(-1);
}

// Counts the rows of the Rubrica table by opening the file read-only, so an absent file is not
// created. It returns -1 when opening, preparing or stepping fails.
qint64 rowCount(const QString &path)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Rubrica", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        // Finalize and close also run on the failure paths; SQLite accepts a null statement, and a
        // handle left by a failed open still needs closing.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Fails the test unless every byte was written.
    QCOMPARE(file.write(bytes), bytes.size());
}

// The two programs' paths come from build-time macros and are used both with run() and as QProcess
// programs.
const QString Window = QStringLiteral(AGENDA_WINDOW);
const QString Tool = QStringLiteral(AGENDA_TOOL);

} // namespace

class TstDesktop : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a program, its arguments, the expected exit code, the expected standard
    // output and a piece of the expected standard error. Usage errors are expected to exit with 2.
    void answersBeforeAnyWindow_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // An empty err is contained in any output, so such rows leave standard error unchecked.
        QTest::newRow("window --help")
            << Window << QStringList{"--help"} << 0 << "Uso: QuindoloAgenda1_0"
            << "";
        // -h still prints the help, with exit code 0, when it follows --db and its path.
        QTest::newRow("window -h, with --db")
            << Window << QStringList{"--db", "x.mdb", "-h"} << 0 << "--agenda-personale"
            << "";
        // An expected output ending in a newline is compared whole; any other is only looked for
        // inside the output.
        QTest::newRow("window --version")
            << Window << QStringList{"--version"} << 0 << "QuindoloAgenda1_0 1.00\n"
            << "";
        QTest::newRow("window unknown option") << Window << QStringList{"--colore"} << 2 << ""
                                               << "opzione sconosciuta: --colore";
        QTest::newRow("window --db without a path") << Window << QStringList{"--db"} << 2 << ""
                                                    << "--db richiede il PERCORSO";
        QTest::newRow("window two books")
            << Window << QStringList{"--db", "x.mdb", "--agenda-personale"} << 2 << ""
            << "non entrambe";
        QTest::newRow("window stray argument") << Window << QStringList{"Agenda.mdb"} << 2 << ""
                                               << "argomento in più: Agenda.mdb";
        QTest::newRow("tool --help") << Tool << QStringList{"--help"} << 0 << "backup --output FILE"
                                     << "";
        QTest::newRow("tool --version")
            << Tool << QStringList{"--version"} << 0 << "agenda-tool 1.00\n"
            << "";
        QTest::newRow("tool backup without --output") << Tool << QStringList{"backup"} << 2 << ""
                                                      << "backup richiede --output FILE";
    }

    void answersBeforeAnyWindow()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Result result = run(program, arguments);
        QVERIFY2(result.code == code, qPrintable(result.out + result.err));
        // This is how rows choose between exact and partial matching: a trailing newline marks
        // output that must match exactly, as the version lines do.
        if (out.endsWith(QLatin1Char('\n')))
            QCOMPARE(result.out, out);
        else
            QVERIFY2(result.out.contains(out), qPrintable(result.out));
        QVERIFY2(result.err.contains(err), qPrintable(result.err));
    }

    // The told column is the message expected on standard error; empty means the book must open.
    void windowOpensTheBookItIsGiven_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("good") << "good"
                              << "";
        QTest::newRow("missing") << "missing"
                                 << "Impossibile trovare il file dell'agenda.";
        QTest::newRow("foreign") << "foreign"
                                 << "Formato di database non riconosciuto";
    }

    void windowOpensTheBookItIsGiven()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("Rubrica di casa.mdb"));
        // "good" gets a real empty book and "foreign" gets a text file with the book's name.
        // "missing" leaves nothing at that path.
        if (kind == QLatin1String("good"))
            Database::create(book);
        if (kind == QLatin1String("foreign"))
            writeFile(book, "Nome;Indirizzo\nAnna;Via Roma\n");
        // For a missing book the snapshot stays empty, since the file cannot be opened.
        const QByteArray before = [&] {
            QFile file(book);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        // A relative path, from another current folder.
        QProcess window;
        // Only the file name is passed and the working folder is set to the book's folder, so the
        // window must resolve a relative path.
        window.setWorkingDirectory(dir.path());
        window.start(Window, {"--db", QFileInfo(book).fileName()});
        QVERIFY(window.waitForStarted());
        if (told.isEmpty()) {
            // Polls for up to 20 seconds until the window holds the book open.
            QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(window, book), 20000);
            QCOMPARE(window.state(), QProcess::Running);
        } else {
            // The box waits for the user; the same text is on the terminal.
            QString err;
            QTRY_VERIFY_WITH_TIMEOUT(
                (err += QString::fromUtf8(window.readAllStandardError())).contains(told), 20000);
            // The message quotes the full path, which shows the relative name was resolved against
            // the working folder.
            QVERIFY(err.contains(QStringLiteral("Impossibile aprire l'agenda \"%1\"").arg(book)));
        }
        stop(window);
        // The window must not create a missing book, and it must leave a foreign file exactly as
        // it was.
        QCOMPARE(QFileInfo::exists(book), kind != QLatin1String("missing"));
        if (kind == QLatin1String("foreign")) {
            QFile file(book);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
    }

    void givenBookReplacesTheOneBesideTheProgram()
    {
        const TempAgenda beside({{"Accanto al programma"}});
        const TempAgenda given({{"Indicata con --db"}});
        ScriptedDialogs dialogs;
        // The folder passed to Form1 holds its own book. setBookPath then chooses the other one,
        // and Text1 must show that one's record.
        Form1 form(dialogs, beside.folder());
        form.setBookPath(given.path());
        QVERIFY(form.load());
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("Text1"))->text(),
                 QStringLiteral("Indicata con --db"));
        VERIFY_BOXES(dialogs);
    }

    void perUserBookIsMadeOnceAndKeptAfter()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME points at a temporary folder and XDG_DATA_HOME is removed, so the per-user book
        // falls under HOME's .local/share.
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
        const QString book =
            home.filePath(QStringLiteral(".local/share/QuindoloAgenda1_0/Agenda.mdb"));

        // The window is started twice. The first start makes an empty book; the row inserted in
        // between must still be there after the second start, and the tool's check must pass.
        for (int start = 0; start < 2; ++start) {
            QProcess window;
            window.setProcessEnvironment(environment);
            window.start(Window, {"--agenda-personale"});
            QVERIFY(window.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(window, book), 20000);
            stop(window);
            if (start == 0) {
                QCOMPARE(rowCount(book), 0);
                // What the user saved on the first day must be there on the second.
                sqlite3 *db = nullptr;
                QCOMPARE(sqlite3_open_v2(QFile::encodeName(book).constData(), &db,
                                         SQLITE_OPEN_READWRITE, nullptr),
                         SQLITE_OK);
                QCOMPARE(sqlite3_exec(db, "INSERT INTO Rubrica (Nome) VALUES ('Anna Bianchi')",
                                      nullptr, nullptr, nullptr),
                         SQLITE_OK);
                sqlite3_close(db);
            }
        }
        QCOMPARE(rowCount(book), 1);
        QCOMPARE(run(Tool, {"check", "--db", book}).code, 0);
    }

    void longFieldsShowTheirBeginning()
    {
        // Every field is far longer than the boxes, so the cursor position tells whether the
        // beginning is in view.
        const QString longName = QStringLiteral("Francesca dei Conti ") + QString(200, u'x');
        const QStringList longRecord = {longName, QStringLiteral("Via ") + QString(200, u'y'),
                                        QString(60, u'1'), QString(60, u'e') + "@example.it"};
        FormHarness h({longRecord, {"Zeta " + QString(200, u'z'), QString(200, u'w')}});
        QVERIFY(h.loaded);
        for (int record = 0; record < 2; ++record) {
            for (const char *name : {"Text1", "Text2", "Text3", "Text4"})
                QVERIFY2(h.box(name)->cursorPosition() == 0 || h.box(name)->text().isEmpty(), name);
            QVERIFY(h.click("Data1Next"));
        }
        VERIFY_BOXES(h.dialogs);
    }

    void qtOwnTextsAreItalian()
    {
        // Installs the translations on the running application before building the standard
        // context menu of a line edit.
        QVERIFY(QtTranslations::install(*QCoreApplication::instance()));
        QLineEdit edit;
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        QVERIFY(!texts.isEmpty());
        // None of the menu's entries may keep Qt's English text; separators were left out when the
        // texts were gathered.
        for (const char *english :
             {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"})
            QVERIFY2(!texts.contains(QLatin1String(english)), qPrintable(texts.join(", ")));
    }

    void backupWhileAnotherCopyWrites()
    {
        const TempAgenda book({{"Primo"}});
        const QString copy = QDir(book.folder()).filePath(QStringLiteral("copia.mdb"));
        // Another copy of the program in the middle of a save: it holds the write lock.
        sqlite3 *writer = nullptr;
        // A second connection stands in for another copy of the program. BEGIN IMMEDIATE takes
        // SQLite's write lock, and the inserted row stays uncommitted until COMMIT.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(book.path()).constData(), &writer,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(writer,
                              "BEGIN IMMEDIATE; INSERT INTO Rubrica (Nome) VALUES ('In corso')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);

        Result result = run(Tool, {"backup", "--db", book.path(), "--output", copy});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        // The copy holds what was saved, not the save still under way.
        QCOMPARE(rowCount(copy), 1);
        QCOMPARE(run(Tool, {"check", "--db", copy}).code, 0);

        QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        // The second backup writes over the existing copy and must now include the committed row,
        // giving 2.
        result = run(Tool, {"backup", "--db", book.path(), "--output", copy});
        QVERIFY2(result.code == 0, qPrintable(result.err));
        QCOMPARE(rowCount(copy), 2);
        sqlite3_close(writer);

        // Nothing half-made is left beside the copy.
        QCOMPARE(QDir(book.folder()).entryList(QDir::Files | QDir::Hidden).filter("copia"),
                 QStringList{"copia.mdb"});
        // The book itself is never the target, and a book that cannot be opened is not copied.
        const Result self = run(Tool, {"backup", "--db", book.path(), "--output", book.path()});
        // Exit code 2 is expected both for a target equal to the book and for a book that does not
        // exist. The copy's count stays at 2, so the failed run left it untouched.
        QCOMPARE(self.code, 2);
        QVERIFY(self.err.contains(QStringLiteral("non può sostituire l'agenda stessa")));
        const Result missing =
            run(Tool, {"backup", "--db", book.folder() + "/nessuna.mdb", "--output", copy});
        QCOMPARE(missing.code, 2);
        QCOMPARE(rowCount(copy), 2);
    }

    // Each row names the page to destroy, whether every record must still be exported, and a piece
    // of the expected error.
    void damagedBookIsRescuedAsFarAsItReads_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("everyRecord");
        QTest::addColumn<QString>("told");
        QTest::newRow("table page") << "table" << false << "Record illeggibili, non esportati:";
        QTest::newRow("index page") << "index" << true << "L'indice Nome è danneggiato";
    }

    void damagedBookIsRescuedAsFarAsItReads()
    {
        QFETCH(QString, damage);
        QFETCH(bool, everyRecord);
        QFETCH(QString, told);
        const TempAgenda book;
        // This inserts 300 records, "Persona 000" to "Persona 299". Each address carries 120 '0'
        // characters from hex(zeroblob(60)), so the rows fill many pages of the file.
        book.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
            "INSERT INTO Rubrica (Nome, Indirizzo) "
            "SELECT printf('Persona %03d', i), printf('Indirizzo-%d-', i) || hex(zeroblob(60)) "
            "FROM n"));
        // One page in the middle of the file is lost: the table's page that holds record 150,
        // or the index's page that holds its name (the one without addresses).
        QByteArray bytes = book.bytes();
        // The SQLite file header stores the page size as a big-endian 2-byte number at offsets 16
        // and 17.
        const qsizetype pageSize = (uchar(bytes.at(16)) << 8) | uchar(bytes.at(17));
        qsizetype page = -1;
        // Each place where "Persona 150" appears is checked until a page is chosen. Its page is
        // offset / pageSize; with 4096-byte pages, offset 20000 falls in page 4. A table page also
        // holds "Indirizzo-" text, while an index page holds only names.
        for (qsizetype at = bytes.indexOf("Persona 150"); at >= 0 && page < 0;
             at = bytes.indexOf("Persona 150", at + 1)) {
            const QByteArray content = bytes.mid(at / pageSize * pageSize, pageSize);
            if (content.contains("Indirizzo-") == (damage == QLatin1String("table")))
                page = at / pageSize;
        }
        // Page 0, which carries the header, is never chosen.
        QVERIFY(page > 0);
        // The whole page is overwritten with 0x5a bytes and written back as the book.
        bytes.replace(page * pageSize, pageSize, QByteArray(pageSize, '\x5a'));
        writeFile(book.path(), bytes);

        const QString rescue = QDir(book.folder()).filePath(QStringLiteral("recupero.csv"));
        const Result exported =
            run(Tool, {"export", "--db", book.path(), "--format", "csv", "--output", rescue});
        // Exit code 1 marks an export that finished but with damage found.
        QVERIFY2(exported.code == 1, qPrintable(exported.out + exported.err));
        QFile file(rescue);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString csv = QString::fromUtf8(file.readAll());
        // Each record's line begins after a CR LF, the first one after the header line, so this
        // counts the records written.
        const qint64 written = csv.count(QStringLiteral("\r\nPersona "));
        QVERIFY(csv.contains("Persona 000,") && csv.contains("Persona 299,"));
        QCOMPARE(csv.contains("Persona 150,"), everyRecord);
        // When the index page is lost all 300 records are still exported. When a table page is
        // lost, the error counts exactly the records missing from the file, 300 minus those
        // written.
        if (everyRecord)
            QCOMPARE(written, 300);
        else
            QVERIFY2(
                exported.err.contains(
                    QStringLiteral("Record illeggibili, non esportati: %1.").arg(300 - written)),
                qPrintable(exported.err));
        QVERIFY2(exported.out.contains(QStringLiteral("Esportati %1 record.").arg(written)),
                 qPrintable(exported.out));
        QVERIFY2(exported.err.contains(told), qPrintable(exported.err));

        // The check reports the book as damaged with exit code 1. Its output points to the last
        // backup and to the tool's export command.
        const Result checked = run(Tool, {"check", "--db", book.path()});
        QCOMPARE(checked.code, 1);
        QVERIFY(checked.out.contains(QStringLiteral("L'agenda è danneggiata.")));
        QVERIFY(checked.out.contains(QStringLiteral("l'ultima copia di sicurezza")));
        QVERIFY(checked.out.contains(QStringLiteral("agenda-tool export --db")));
    }
};

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
