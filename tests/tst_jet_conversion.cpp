// SPDX-License-Identifier: GPL-3.0-or-later
// Address books in the Jet/ACE format of older Windows programs: converted in place from the
// window and from agenda-tool, imported with agenda-tool, each checked against mdb-export and
// the original's bytes.
#include "../formats/CsvReader.h"
#include "../formats/InputLines.h"
#include "../formats/JetChildSource.h"
#include "../store/Database.h"
#include "../store/Statement.h"
#include "support/FileSizeLimit.h"
#include "support/FormHarness.h"
#include "support/ProgramRun.h"

#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Rows = QList<QStringList>;

constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;

// Path of a fixture under AGENDA_FIXTURES/jet; nothing checks that the file exists, so a wrong
// name shows up later as an empty copy.
QString fixture(const QString &name)
{
    return QStringLiteral(AGENDA_FIXTURES "/jet/") + name;
}

// An unreadable or missing file gives an empty array, so such a file compares equal to an empty
// one rather than failing here.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Table Rubrica as mdb-export writes it, every row given all four fields; the peer of our
// reader, run on the original.
Rows mdbExport(const QString &path)
{
    // Waits with no timeout; if mdb-export cannot be started, the output is empty and the
    // comparison against our rows is what fails.
    QProcess process;
    process.start(QStringLiteral("mdb-export"), {path, QStringLiteral("Rubrica")});
    process.waitForFinished(-1);
    QByteArray csv = process.readAllStandardOutput();
    QBuffer buffer(&csv);
    buffer.open(QIODevice::ReadOnly);
    InputLines lines(buffer);
    CsvReader reader(lines);
    Rows rows;
    QStringList fields;
    // The first row is the header line, read and dropped before the loop.
    reader.nextRow(fields); // the header
    while (reader.nextRow(fields)) {
        // Short rows are padded to four fields so they compare with bookRows, which always gives
        // four.
        while (fields.size() < 4)
            fields.append(QString());
        rows.append(fields);
    }
    return rows;
}

// What a conversion must give: every row of the original, a nameless one under a placeholder.
Rows expectedBook(const QString &original)
{
    Rows rows = mdbExport(original);
    // Placeholders are numbered in mdb-export's row order: the first empty name becomes "(senza
    // nome 1)", the second "(senza nome 2)".
    int nameless = 0;
    for (QStringList &row : rows) {
        if (row[0].isEmpty())
            row[0] = QStringLiteral("(senza nome %1)").arg(++nameless);
    }
    return rows;
}

// The rows of our address book, in the order they were written; it must open as the window
// opens it.
Rows bookRows(const QString &path)
{
    // Opening through Database as the program does; ORDER BY rowid gives the order rows were
    // inserted, which must match mdb-export's order.
    Database db(path);
    Statement select(db.handle(),
                     "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica ORDER BY rowid");
    Rows rows;
    while (select.step())
        rows.append({select.text(0), select.text(1), select.text(2), select.text(3)});
    return rows;
}

QStringList filesIn(const QString &folder)
{
    // Hidden and system files are listed too, sorted by name, so any leftover file beside the book
    // breaks the comparison with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A folder holding a fixture as "Agenda.mdb", the way a user brings an old address book.
struct OldBook
{
    // A keepBytes of -1 copies the fixture whole; any other value cuts it there to make a damaged
    // file.
    explicit OldBook(const QString &name, qint64 keepBytes = -1)
    {
        QByteArray bytes = bytesOf(fixture(name));
        if (keepBytes >= 0)
            bytes.truncate(keepBytes);
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        // The bytes actually written, truncated or not, are what the later checks compare the file
        // and its backup against.
        original = bytes;
    }
    QString folder() const { return dir.path(); }
    QString path() const { return dir.filePath(QStringLiteral("Agenda.mdb")); }
    QString backup(const QString &name = QStringLiteral("Agenda.mdb.jet")) const
    {
        return dir.filePath(name);
    }

    // The folder and everything in it are removed when the OldBook is destroyed.
    QTemporaryDir dir;
    QByteArray original;
};

// The name a conversion keeps the original under: one kept already by a conversion killed
// before it took the original's place, else the first name still free.
QString nextBackup(const OldBook &old)
{
    // Tries Agenda.mdb.jet, then Agenda.mdb.2.jet, Agenda.mdb.3.jet and on; a name counts as free
    // when absent or when it already holds exactly the original's bytes.
    for (int n = 1;; ++n) {
        const QString name =
            n == 1 ? QStringLiteral("Agenda.mdb.jet") : QStringLiteral("Agenda.mdb.%1.jet").arg(n);
        if (!QFileInfo::exists(old.backup(name)) || bytesOf(old.backup(name)) == old.original)
            return name;
    }
}

QString question(const QString &path, const QString &backup)
{
    // Compared whole, so any change to the window's wording must be made here too.
    return QStringLiteral("Il file \"%1\" è un'agenda nel formato Jet/Access di un programma "
                          "precedente.\n\nConvertirla nel formato di questo programma? "
                          "L'originale resterà intatto accanto, con il nome \"%2\".")
        .arg(path, backup);
}

QString closing(qint64 rows, const QString &backup, int nameless)
{
    QString text = QStringLiteral("Agenda convertita: %1 contatti.\n\nL'originale è conservato "
                                  "accanto, con il nome \"%2\".")
                       .arg(rows)
                       .arg(backup);
    // With 0 or 1 nameless rows the text ends after the backup name; with 2 it adds the paragraph
    // with the count 2.
    if (nameless > 1)
        text += QStringLiteral("\n\n%1 contatti non avevano un nome: ora si chiamano \"(senza "
                               "nome 1)\", \"(senza nome 2)\" e così via. Cercarli con Trova e "
                               "correggerli.")
                    .arg(nameless);
    return text;
}

// Without runAs the tool runs directly; with it, the first element is the program and the tool's
// path follows the rest, e.g. setpriv and its options, then AGENDA_TOOL and its arguments.
Result tool(const QStringList &arguments, const QStringList &runAs = {})
{
    if (runAs.isEmpty())
        return run(QStringLiteral(AGENDA_TOOL), arguments);
    return run(runAs.first(), runAs.mid(1) + QStringList{AGENDA_TOOL} + arguments);
}

} // namespace

class JetConversionTest : public QObject
{
    Q_OBJECT
private slots:
    // The window under test runs in this program, which has no reader beside it.
    void initTestCase() { JetChildSource::setReaderProgram(QStringLiteral(AGENDA_JET_READER)); }

    // The nameless column must match how many rows of the fixture have an empty Nome, since it
    // decides the closing text.
    void windowConvertsOnYes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("nameless");
        QTest::newRow("Jet 4") << "jet4.mdb" << 0;
        QTest::newRow("Jet 4, Access 2003") << "jet4-access2003.mdb" << 0;
        QTest::newRow("memo field") << "jet4-memo.mdb" << 0;
        QTest::newRow("nameless rows") << "jet4-nameless.mdb" << 2;
        QTest::newRow("no e-Mail field") << "jet4-no-email.mdb" << 0;
        QTest::newRow("ACE") << "ace.accdb" << 0;
    }
    void windowConvertsOnYes()
    {
        QFETCH(QString, name);
        QFETCH(int, nameless);
        const OldBook old(name);
        // Built from the fixture itself, which holds the same bytes as the copy because nothing is
        // truncated here.
        const Rows expected = expectedBook(fixture(name));
        ScriptedDialogs dialogs;
        // The question is answered Yes; the closing box must then report the row count and the
        // backup name, with the extra paragraph only when more than one row was nameless.
        dialogs.expectBox(question(old.path(), "Agenda.mdb.jet"), QuestionStyle, std::nullopt,
                          Dialogs::Yes);
        dialogs.expectBox(closing(expected.size(), "Agenda.mdb.jet", nameless),
                          Dialogs::Information, std::nullopt);
        Form1 form(dialogs, old.folder());
        QVERIFY(form.load());
        VERIFY_BOXES(dialogs);

        QCOMPARE(bookRows(old.path()), expected);
        // The backup must be the original byte for byte, and no file other than the book and its
        // backup may remain.
        QCOMPARE(bytesOf(old.backup()), old.original);
        QCOMPARE(filesIn(old.folder()), QStringList({"Agenda.mdb", "Agenda.mdb.jet"}));
        // The window stands on the first record in the walk order, as with any book.
        const auto *nome = form.findChild<QLineEdit *>(QStringLiteral("Text1"));
        // The pointer is checked before its text is read, so a renamed field fails the test
        // instead of crashing it.
        QVERIFY(nome && !nome->text().isEmpty());
    }

    void windowLeavesTheFileOnNo()
    {
        const OldBook old(QStringLiteral("jet4.mdb"));
        ScriptedDialogs dialogs;
        dialogs.expectBox(question(old.path(), "Agenda.mdb.jet"), QuestionStyle, std::nullopt,
                          Dialogs::No);
        Form1 form(dialogs, old.folder());
        // The program then ends with exit code 2.
        QVERIFY(!form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(bytesOf(old.path()), old.original);
        QCOMPARE(filesIn(old.folder()), QStringList({"Agenda.mdb"}));
    }

    // 150000 bytes cuts a page short, 36 * 4096 = 147456 ends on a page boundary; a file size
    // limit of 48 * 1024 = 49152 bytes makes the writing fail like a full disk; -1 means no cut
    // and no limit.
    void windowFailureLeavesTheOriginal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<qint64>("fileSizeLimit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated inside a page")
            << "jet4.mdb" << qint64(150000) << qint64(-1) << "Il file è danneggiato: ";
        QTest::newRow("truncated at a page boundary")
            << "jet4.mdb" << qint64(36 * 4096) << qint64(-1) << "Il file è danneggiato: ";
        QTest::newRow("no table Rubrica") << "jet4-no-table.mdb" << qint64(-1) << qint64(-1)
                                          << "Il file non contiene la tabella Rubrica.";
        QTest::newRow("full disk")
            << "jet4.mdb" << qint64(-1) << qint64(48 * 1024) << "Errore del disco";
    }
    void windowFailureLeavesTheOriginal()
    {
        QFETCH(QString, name);
        QFETCH(qint64, keepBytes);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(QString, reason);
        const OldBook old(name, keepBytes);
        ScriptedDialogs dialogs;
        dialogs.expectBox(question(old.path(), "Agenda.mdb.jet"), QuestionStyle, std::nullopt,
                          Dialogs::Yes);
        // Only the start of the message is fixed; the rest depends on where the reading stopped.
        dialogs.expectBoxStartingWith(
            QStringLiteral("Impossibile convertire l'agenda \"%1\".\n\n").arg(old.path()) + reason,
            Dialogs::Critical, std::nullopt);
        Form1 form(dialogs, old.folder());
        {
            // The limit object exists only within this block, around load(), and is made only for
            // the full disk row.
            std::optional<FileSizeLimit> limit;
            if (fileSizeLimit > 0)
                limit.emplace(rlim_t(fileSizeLimit));
            QVERIFY(!form.load());
        }
        VERIFY_BOXES(dialogs);
        // After any failure the original is unchanged and no backup or partial book is left
        // behind.
        QCOMPARE(bytesOf(old.path()), old.original);
        QCOMPARE(filesIn(old.folder()), QStringList({"Agenda.mdb"}));
    }

    // A foreign file already named Agenda.mdb.jet, not holding the original, pushes the backup to
    // Agenda.mdb.2.jet and must itself stay untouched.
    void windowKeepsAFileNamedLikeTheBackup()
    {
        const OldBook old(QStringLiteral("jet4-memo.mdb"));
        QFile other(old.backup());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("un altro file");
        other.close();
        ScriptedDialogs dialogs;
        dialogs.expectBox(question(old.path(), "Agenda.mdb.2.jet"), QuestionStyle, std::nullopt,
                          Dialogs::Yes);
        // The closing box is expected to report 50 contacts for this fixture.
        dialogs.expectBox(closing(50, "Agenda.mdb.2.jet", 0), Dialogs::Information, std::nullopt);
        Form1 form(dialogs, old.folder());
        QVERIFY(form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(bytesOf(old.backup()), QByteArray("un altro file"));
        QCOMPARE(bytesOf(old.backup("Agenda.mdb.2.jet")), old.original);
        QCOMPARE(bookRows(old.path()), expectedBook(fixture("jet4-memo.mdb")));
    }

    // The report is appended to the tool's output, so it is empty for fixtures without nameless
    // rows and ends with its own line break.
    void toolConverts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("report");
        QTest::newRow("Jet 4") << "jet4.mdb"
                               << "";
        QTest::newRow("ACE") << "ace.accdb"
                             << "";
        QTest::newRow("nameless rows")
            << "jet4-nameless.mdb"
            << "2 record senza nome ora si chiamano \"(senza nome 1)\" e seguenti: correggerli.\n";
    }
    void toolConverts()
    {
        QFETCH(QString, name);
        QFETCH(QString, report);
        const OldBook old(name);
        const Rows expected = expectedBook(fixture(name));
        const Result result = tool({"convert", "--db", old.path()});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.out, QStringLiteral("Convertita l'agenda %1: %2 record.\nL'originale è "
                                            "conservato come %3.\n")
                                     .arg(old.path())
                                     .arg(expected.size())
                                     .arg(old.backup()) +
                                 report);
        QCOMPARE(bookRows(old.path()), expected);
        QCOMPARE(bytesOf(old.backup()), old.original);
        QCOMPARE(filesIn(old.folder()), QStringList({"Agenda.mdb", "Agenda.mdb.jet"}));
        // Every row carries its folded name, so the book walks in order from the first start.
        Database db(old.path());
        // No row may be left without NomeChiave after conversion.
        Statement withoutKey(db.handle(), "SELECT count(*) FROM Rubrica WHERE NomeChiave IS NULL");
        QVERIFY(withoutKey.step());
        QCOMPARE(withoutKey.integer(0), 0);

        // Once converted there is nothing left to convert.
        const Result again = tool({"convert", "--db", old.path()});
        // A second run exits with code 2 and leaves the converted book as it was.
        QCOMPARE(again.code, 2);
        QVERIFY2(again.err.contains("niente da convertire"), qPrintable(again.err));
        QCOMPARE(bookRows(old.path()), expected);
    }

    void toolFailureLeavesTheOriginal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("truncated") << "ace.accdb" << qint64(200000) << false << "danneggiato";
        QTest::newRow("no table Rubrica")
            << "jet4-no-table.mdb" << qint64(-1) << false << "non contiene la tabella Rubrica";
        // A file that is not Jet at all is refused with the same exit code as a damaged one.
        QTest::newRow("not a Jet file")
            << "README.md" << qint64(-1) << false << "niente da convertire";
        QTest::newRow("read-only folder")
            << "jet4.mdb" << qint64(-1) << true << "La cartella deve essere scrivibile";
    }
    void toolFailureLeavesTheOriginal()
    {
        QFETCH(QString, name);
        QFETCH(qint64, keepBytes);
        QFETCH(bool, readOnlyFolder);
        QFETCH(QString, reason);
        const OldBook old(name, keepBytes);
        QStringList runAs;
        if (readOnlyFolder) {
            // The book becomes read-only for everyone and the folder loses its write bits, so
            // neither a backup nor a new book can be created next to it.
            QFile::setPermissions(old.path(),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            QFile::setPermissions(old.folder(), QFile::ReadOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup |
                                                    QFile::ReadOther | QFile::ExeOther);
            // Permissions do not stop root, so as root the tool runs as the unprivileged user.
            if (geteuid() == 0)
                runAs = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        const Result result = tool({"convert", "--db", old.path()}, runAs);
        // Write permission comes back before any QCOMPARE, which would return early on failure and
        // leave a folder the temporary directory could not remove.
        QFile::setPermissions(old.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains(reason), qPrintable(result.err));
        QVERIFY2(result.err.contains("il file originale non è stato modificato"),
                 qPrintable(result.err));
        QCOMPARE(bytesOf(old.path()), old.original);
        QCOMPARE(filesIn(old.folder()), QStringList({"Agenda.mdb"}));
    }

    void toolKeepsAFileNamedLikeTheBackup()
    {
        const OldBook old(QStringLiteral("ace.accdb"));
        // Another fixture copied under the backup name; its bytes are recorded to check the
        // conversion does not overwrite it.
        QVERIFY(QFile::copy(fixture("jet4.mdb"), old.backup()));
        const QByteArray taken = bytesOf(old.backup());
        const Result result = tool({"convert", "--db", old.path()});
        QCOMPARE(result.code, 0);
        QVERIFY2(result.out.contains(old.backup("Agenda.mdb.2.jet")), qPrintable(result.out));
        QCOMPARE(bytesOf(old.backup()), taken);
        QCOMPARE(bytesOf(old.backup("Agenda.mdb.2.jet")), old.original);
        QCOMPARE(bookRows(old.path()), expectedBook(fixture("ace.accdb")));
    }

    void killedConversionIsOfferedAgain()
    {
        const OldBook old(QStringLiteral("jet4.mdb"));
        const Rows expected = expectedBook(fixture("jet4.mdb"));
        // Killed at whatever point it has reached, the path holds the whole original or the
        // whole new book, never anything between.
        for (int waitMs : {0, 5, 20, 60}) {
            QProcess process;
            process.start(QStringLiteral(AGENDA_TOOL), {"convert", "--db", old.path()});
            QVERIFY(process.waitForStarted());
            QThread::msleep(waitMs);
            process.kill();
            process.waitForFinished(-1);
            // A changed file must be the whole converted book; once one is found, the test ends
            // there.
            if (bytesOf(old.path()) != old.original) {
                QCOMPARE(bookRows(old.path()), expected);
                return;
            }
        }
        // Still the original: the window offers the conversion again, and it goes through.
        ScriptedDialogs dialogs;
        // A killed run may have left Agenda.mdb.jet holding the original; nextBackup then gives
        // that same name, else the next free one.
        const QString backup = nextBackup(old);
        dialogs.expectBox(question(old.path(), backup), QuestionStyle, std::nullopt, Dialogs::Yes);
        dialogs.expectBox(closing(expected.size(), backup, 0), Dialogs::Information, std::nullopt);
        Form1 form(dialogs, old.folder());
        QVERIFY(form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(bookRows(old.path()), expected);
        QCOMPARE(bytesOf(old.backup(backup)), old.original);
    }

    void toolImports()
    {
        // The book starts with one record before the import.
        const TempAgenda book(
            {{"Rossi Mario", "Via Roma 1, Milano", "02 111111", "mario.rossi@example.it"}});
        const QString file = fixture("jet4-nameless.mdb");
        const QStringList import = {"import", "--db", book.path(), "--format", "mdb", file};
        // The expected report for this fixture: records 9 and 10 have no name and are discarded,
        // 47 are added and 1 is skipped.
        const QString report = QStringLiteral("Record 9 (riga 9) scartato: manca il nome.\n"
                                              "Record 10 (riga 10) scartato: manca il nome.\n"
                                              "Aggiunti 47, saltati 1, scartati 2.\n");
        const QByteArray before = book.bytes();

        const Result dryRun = tool(import + QStringList{"--dry-run"});
        // Exit code 1 comes with discarded records; the dry run must print the same report as the
        // real run yet leave the book's bytes unchanged.
        QCOMPARE(dryRun.code, 1);
        QCOMPARE(dryRun.out, report);
        QCOMPARE(book.bytes(), before);

        const Result real = tool(import);
        QCOMPARE(real.code, 1);
        QCOMPARE(real.out, report);
        Rows expected = mdbExport(file);
        // The book's rows in rowid order, its starting record included, must equal the fixture's
        // named rows.
        expected.removeIf([](const QStringList &row) { return row[0].isEmpty(); });
        QCOMPARE(bookRows(book.path()), expected);
    }

    void toolImportRefusesABookWithoutRubrica()
    {
        const TempAgenda book({{"Anna"}});
        const QByteArray before = book.bytes();
        const Result result =
            tool({"import", "--db", book.path(), "--format", "mdb", fixture("jet4-no-table.mdb")});
        QCOMPARE(result.code, 2);
        QVERIFY2(result.err.contains("non contiene la tabella Rubrica"), qPrintable(result.err));
        QCOMPARE(book.bytes(), before);
    }
};

// QTEST_MAIN makes the application object that the window's widgets need.
QTEST_MAIN(JetConversionTest)
#include "tst_jet_conversion.moc"
