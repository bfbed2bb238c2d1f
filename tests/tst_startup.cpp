// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up on the file beside the program, bad files, exit, About and the run-time error path.
#include "../store/StoreError.h"
#include "../window/QtDialogs.h"
#include "support/FileSizeLimit.h"
#include "support/FormHarness.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QtTest>
#include <unistd.h>

namespace {

// Tests the main window's start-up and exit through FormHarness and Form1 with scripted dialogs.
// It checks which record shows first, that the file beside the program wins over the current
// directory, and that each broken file makes load() fail with a critical box for its expected
// error number while the folder stays byte-identical. An old-format book either upgrades while the
// event loop keeps turning or, when it cannot be written, opens with an explanation. Tests queue
// the boxes they expect on ScriptedDialogs and check them with VERIFY_BOXES. The real QtDialogs
// message and input boxes are also driven with key presses.
const QString Question = QStringLiteral("Salvare le modifiche apportate?");
// Icon and button set combine by addition; realBoxesAnswerAsTheUserPresses reads the button set
// back as style & 7.
constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;

// A folder with what a broken or foreign "Agenda.mdb" can be.
void makeBadFile(const QString &folder, const QString &kind)
{
    const QString path = folder + QStringLiteral("/Agenda.mdb");
    auto write = [&](const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // Starts from a fresh TempAgenda and swaps its table for sql, so the copy is a real SQLite
    // file holding only this schema.
    auto schema = [&](const char *sql) {
        TempAgenda other;
        other.exec(QStringLiteral("DROP TABLE Rubrica; ") + QLatin1String(sql));
        QVERIFY(QFile::copy(other.path(), path));
    };
    // "missing" has no branch, since the caller skips it, and an unknown kind writes nothing. The
    // trigger here fires after INSERT, not after UPDATE.
    if (kind == "zero bytes")
        write({});
    else if (kind == "text file")
        write("Nome;Indirizzo\nAnna;Via Roma\n");
    else if (kind == "no table")
        schema("CREATE TABLE Altro (x TEXT)");
    else if (kind == "no field")
        schema("CREATE TABLE Rubrica (Nome TEXT, Indirizzo TEXT, Telefono TEXT);"
               "CREATE INDEX Nome ON Rubrica (Nome)");
    else if (kind == "no index")
        schema("CREATE TABLE Rubrica (Nome TEXT, Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT)");
    else if (kind == "trigger")
        schema("CREATE TABLE Rubrica (Nome TEXT, Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT);"
               "CREATE INDEX Nome ON Rubrica (Nome COLLATE NOCASE);"
               "CREATE TRIGGER pulisci AFTER INSERT ON Rubrica BEGIN "
               "DELETE FROM Rubrica WHERE rowid <> new.rowid; END");
    else if (kind == "rowid column")
        schema("CREATE TABLE Rubrica (rowid INTEGER, Nome TEXT, Indirizzo TEXT, Telefono TEXT, "
               "\"e-Mail\" TEXT); CREATE INDEX Nome ON Rubrica (Nome COLLATE NOCASE);"
               "INSERT INTO Rubrica VALUES (1, 'Anna', '', '', ''), (1, 'Bruno', '', '', '')");
    else if (kind == "without rowid")
        schema("CREATE TABLE Rubrica (Nome TEXT PRIMARY KEY, Indirizzo TEXT, Telefono TEXT, "
               "\"e-Mail\" TEXT) WITHOUT ROWID; CREATE INDEX Nome ON Rubrica (Nome);");
    else if (kind == "folder")
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Agenda.mdb")));
    else if (kind == "dangling link")
        QVERIFY(QFile::link(folder + QStringLiteral("/altrove.mdb"), path));
}

} // namespace

class StartUpTest : public QObject
{
    Q_OBJECT
private slots:
    // Bruno is inserted before anna, yet anna shows first. Byte order would put 'B' (66) before
    // 'a' (97), so names are ordered ignoring case.
    void opensOnTheFirstRecordInBrowsing()
    {
        FormHarness h({{"Bruno", "Via B", "2", "b@x.it"}, {"anna", "Via A", "1", "a@x.it"}});
        QVERIFY(h.loaded);
        QCOMPARE(h.shown(), QStringList({"anna", "Via A", "1", "a@x.it"}));
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Modifica|hidden"));
        QVERIFY(h.click("Data1Next"));
        QCOMPARE(h.shown()[0], QStringLiteral("Bruno"));
        VERIFY_BOXES(h.dialogs);
    }

    void findsTheFileBesideTheProgramWhateverTheCurrentDirectory()
    {
        TempAgenda decoy({{"Decoy"}});
        const QString before = QDir::currentPath();
        // The decoy agenda sits in the current directory, so loading it would show "Decoy".
        QVERIFY(QDir::setCurrent(decoy.folder()));
        FormHarness h({{"Beside the program"}});
        // The directory is restored before any check, so a failed comparison cannot leave later
        // tests running in the decoy folder.
        QDir::setCurrent(before);
        QVERIFY(h.loaded);
        QCOMPARE(h.shown()[0], QStringLiteral("Beside the program"));
    }

    void badFilesAreReportedAndLeftUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::newRow("missing") << "missing" << 3024;
        QTest::newRow("zero bytes") << "zero bytes" << 3078;
        QTest::newRow("not a database") << "text file" << 3343;
        QTest::newRow("no table Rubrica") << "no table" << 3078;
        QTest::newRow("no field e-Mail") << "no field" << 3265;
        QTest::newRow("no index Nome") << "no index" << 3800;
        QTest::newRow("a trigger on Rubrica") << "trigger" << 3251;
        QTest::newRow("a column named rowid") << "rowid column" << 3251;
        QTest::newRow("WITHOUT ROWID") << "without rowid" << 3251;
        QTest::newRow("a folder") << "folder" << 3051;
        QTest::newRow("dangling link") << "dangling link" << 3024;
    }
    // For each kind, the expected box is built from StoreError::fromNumber(number).Description(),
    // tying the number to the text shown. load() must return false after that one critical box,
    // and the folder listing must not change.
    void badFilesAreReportedAndLeftUntouched()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QTemporaryDir folder;
        if (kind != "missing")
            makeBadFile(folder.path(), kind);
        const QString path = folder.filePath(QStringLiteral("Agenda.mdb"));
        // Each entry is name and hex content; a folder or dangling link appears with empty
        // content, so even the kind of entry is compared.
        const auto listing = [&] {
            QStringList entries;
            for (const QFileInfo &info :
                 QDir(folder.path())
                     .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                QFile file(info.filePath());
                entries << info.fileName() + QLatin1Char(':') +
                               (file.open(QIODevice::ReadOnly) ? file.readAll().toHex()
                                                               : QByteArray());
            }
            return entries;
        };
        const QStringList before = listing();

        ScriptedDialogs dialogs;
        dialogs.expectBoxStartingWith(QStringLiteral("Impossibile aprire l'agenda \"%1\".\n\n%2")
                                          .arg(path, StoreError::fromNumber(number).Description()),
                                      Dialogs::Critical, std::nullopt);
        Form1 form(dialogs, folder.path());
        QVERIFY(!form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(listing(), before);
    }

    // A book of the first version that cannot be brought up to date still opens, and the user
    // is told why its names are ordered as before; the file is left as it was.
    void aBookThatCannotBeBroughtUpToDateOpensAndSaysWhy_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only file")
            << "read-only"
            << QStringLiteral("Impossibile aggiornare: il file dell'agenda o la sua cartella "
                              "sono di sola lettura.");
        // A write past the allowed file size fails as on a full disk, half-way through.
        QTest::newRow("no room to write")
            << "full"
            << QStringLiteral("Errore del disco durante la lettura o la scrittura "
                              "dell'agenda.");
    }
    // The old-version table sorts Nome with NOCASE, and each of the 2000 filler names carries 100
    // hex digits so the file is large. "full" caps file size at the current byte count, so any
    // write that grows it fails. The book must still open, say why it was not upgraded, and leave
    // the bytes unchanged.
    void aBookThatCannotBeBroughtUpToDateOpensAndSaysWhy()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        TempAgenda agenda;
        agenda.exec(QStringLiteral(
            "DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT COLLATE NOCASE NOT NULL, "
            "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT); CREATE INDEX Nome ON Rubrica (Nome);"
            "INSERT INTO Rubrica (Nome) VALUES ('Zeno'), ('Èrica');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO Rubrica (Nome) SELECT printf('Zz %05d %s', i, hex(zeroblob(50))) "
            "FROM n;"));
        if (cause == "read-only")
            QVERIFY(QFile::setPermissions(agenda.path(), QFile::ReadOwner));
        const QByteArray before = agenda.bytes();
        std::optional<FileSizeLimit> full;
        if (cause == "full")
            full.emplace(rlim_t(before.size()));
        ScriptedDialogs dialogs;
        // Italian through and through, one sentence after another: SQLite's words stay out.
        dialogs.expectBox(
            QStringLiteral("L'agenda non si può aggiornare alla versione attuale.\n\nMotivo: ") +
                reason +
                QStringLiteral("\n\nI nomi sono quindi ordinati e cercati come "
                               "nella versione precedente: le lettere accentate non sono messe "
                               "insieme alle altre."),
            Dialogs::Information, std::nullopt);
        // No box but the Information one is expected. Under NOCASE, 'È' is not ASCII and sorts
        // after every 'Z', so Zeno comes before "Zz ..." and Èrica.
        Form1 form(dialogs, agenda.folder());
        QVERIFY(form.load());
        VERIFY_BOXES(dialogs);
        QCOMPARE(form.findChild<QLineEdit *>("Text1")->text(), QStringLiteral("Zeno"));
        // Once per start: a reload opens the book again without telling it again.
        form.findChild<QPushButton *>("Command5")->click();
        VERIFY_BOXES(dialogs);
        // The size cap is lifted before the file is read back; the unchanged bytes and the missing
        // -journal show that no half-done write was left.
        full.reset();
        QCOMPARE(agenda.bytes(), before);
        QVERIFY(!QFile::exists(agenda.path() + QStringLiteral("-journal")));
    }

    // While a large book is brought up to date as it opens, the event loop keeps turning from
    // the start (the window paints and answers the window manager), not only once the progress
    // window has appeared.
    void anUpgradeKeepsTheEventLoopTurning()
    {
        TempAgenda agenda;
        // 40,001 rows make the upgrade take long enough for a 1-tick timer to fire many times
        // during load().
        agenda.exec(QStringLiteral(
            "DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT COLLATE NOCASE NOT NULL, "
            "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT); CREATE INDEX Nome ON Rubrica (Nome);"
            "INSERT INTO Rubrica (Nome) VALUES ('Èrica');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
            "INSERT INTO Rubrica (Nome, Indirizzo) SELECT printf('Persona %05d', i), "
            "'Via Roma ' || i FROM n;"));
        ScriptedDialogs dialogs;
        Form1 form(dialogs, agenda.folder());
        int ticksBeforeProgressWindow = 0;
        QTimer ticker;
        ticker.setInterval(1);
        // Ticks are counted only while no progress dialog is visible. More than 3 such ticks means
        // events ran during load() before that window appeared.
        connect(&ticker, &QTimer::timeout, this, [&] {
            const auto *progress = form.findChild<QProgressDialog *>();
            if (!progress || !progress->isVisible())
                ++ticksBeforeProgressWindow;
        });
        ticker.start();
        QVERIFY(form.load());
        ticker.stop();
        VERIFY_BOXES(dialogs);
        QVERIFY2(ticksBeforeProgressWindow > 3,
                 qPrintable(QString::number(ticksBeforeProgressWindow)));
        // Brought up to date: accents fold, so È comes among the E.
        QCOMPARE(form.findChild<QLineEdit *>("Text1")->text(), QStringLiteral("Èrica"));
    }

    void exitAsksOnlyWhenABoxWasTypedInto_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored");
        QTest::newRow("nothing typed") << "" << 0 << "1";
        QTest::newRow("typed, Yes") << "0612" << int(Dialogs::Yes) << "0612";
        QTest::newRow("typed, No") << "0612" << int(Dialogs::No) << "1";
    }
    // Each row is tried through the Command7 button and through the title bar, each on a fresh
    // harness. The question is queued only when something was typed, so "nothing typed" fails if
    // any box appears. The third field ends as typed ("0612") on Yes, else stays "1".
    void exitAsksOnlyWhenABoxWasTypedInto()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(QString, stored);
        for (const bool viaTitleBar : {false, true}) {
            FormHarness h({{"Anna", "Via A", "1"}});
            if (!typed.isEmpty()) {
                h.type("Text3", typed);
                h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, short(answer));
            }
            if (viaTitleBar)
                h.form->close();
            else
                QVERIFY(h.click("Command7"));
            VERIFY_BOXES(h.dialogs);
            QVERIFY(!h.form->isVisible());
            QCOMPARE(h.agenda.rows()[0][2], stored);
        }
    }

    // Labels 1, 2 and 5 and the picture must open nothing. Label6 opens the About box titled
    // "About", and the shown record is unchanged afterwards.
    void aboutIsTheOnlyLabelThatAnswersAClick()
    {
        FormHarness h({{"Anna"}});
        for (const char *name : {"Label1", "Label2", "Label5", "Picture1"})
            QVERIFY(h.click(name));
        VERIFY_BOXES(h.dialogs);
        h.dialogs.expectBox(QStringLiteral("QuindoloAgenda1_0 versione 1.00\n"
                                           "Agenda elettronica degli indirizzi.\n\n"
                                           "By www.quindolo.example"),
                            Dialogs::Information, QStringLiteral("About"));
        QVERIFY(h.click("Label6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.shown()[0], QStringLiteral("Anna"));
    }

    // Dropping the table under the open window makes the next move fail. The error is untrapped,
    // so one critical box is shown, programEnded is emitted once with 1 and the window hides.
    void anUntrappedErrorEndsTheProgramAfterSayingSo()
    {
        FormHarness h({{"Anna"}, {"Bruno"}});
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        h.agenda.exec(QStringLiteral("DROP TABLE Rubrica"));
        h.dialogs.expectBoxStartingWith(QStringLiteral("Errore di run-time '3000':\n\n"),
                                        Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Data1Next"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended[0][0].toInt(), 1);
        QVERIFY(!h.form->isVisible());
        // Closing after the end must queue no box, which VERIFY_BOXES then checks.
        h.form->close(); // nothing more is asked or run once the program has ended
        VERIFY_BOXES(h.dialogs);
    }

    void realBoxesAnswerAsTheUserPresses_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter on a question is Yes") << QuestionStyle << int(Qt::Key_Return) << 6;
        // The question has no Cancel: Esc answers nothing, and Enter then answers Yes.
        QTest::newRow("Esc on a question answers nothing")
            << QuestionStyle << int(Qt::Key_Escape) << 6;
        QTest::newRow("Enter on a message is OK")
            << int(Dialogs::Critical) << int(Qt::Key_Return) << 1;
    }
    // A zero-time timer fires once MsgBox's modal loop is running. It records the title and
    // buttons of the real box, then presses key. With Esc the box must stay modal, even after
    // close(), until Return answers it.
    void realBoxesAnswerAsTheUserPresses()
    {
        QFETCH(int, style);
        QFETCH(int, key);
        QFETCH(int, answer);
        // The box title is taken from the application name, which the check at the end compares
        // against.
        QCoreApplication::setApplicationName(QStringLiteral("QuindoloAgenda1_0"));
        QtDialogs dialogs;
        QString title;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            QTest::keyClick(box, Qt::Key(key));
            if (key == Qt::Key_Escape) {
                QCOMPARE(QApplication::activeModalWidget(), box);
                box->close(); // nor does the title bar's close button
                QCOMPARE(QApplication::activeModalWidget(), box);
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        QCOMPARE(dialogs.MsgBox(QStringLiteral("Domanda?"), style), short(answer));
        QCOMPARE(title, QStringLiteral("QuindoloAgenda1_0"));
        // style & 7 keeps the button set: YesNo gives two buttons, including "Sì", and Critical
        // alone gives one, "OK".
        QCOMPARE(buttons.size(), (style & 7) == Dialogs::YesNo ? 2 : 1);
        QVERIFY(buttons.contains((style & 7) == Dialogs::YesNo ? QStringLiteral("Sì")
                                                               : QStringLiteral("OK")));
    }

    // A question asked before the window is shown (a book to convert) stands in the centre of
    // the screen, not in the corner where the hidden window lies.
    void aBoxBeforeTheWindowIsCentredOnTheScreen()
    {
        // The parent lies hidden at the top-left corner; the box must still be centred on the
        // screen's available area, within 4 pixels.
        QWidget hiddenWindow;
        hiddenWindow.setGeometry(0, 0, 400, 300);
        QtDialogs dialogs;
        dialogs.setParentWindow(&hiddenWindow);
        QPoint centre;
        QRect screen;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Waiting for exposure makes frameGeometry the placed frame rather than a default
            // before showing.
            QVERIFY(QTest::qWaitForWindowExposed(box));
            centre = box->frameGeometry().center();
            screen = box->screen()->availableGeometry();
            QTest::keyClick(box, Qt::Key_Return);
        });
        dialogs.MsgBox(QStringLiteral("Convertirla?"), QuestionStyle);
        QVERIFY(!screen.isEmpty());
        QVERIFY2((centre - screen.center()).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    }

    void realInputBoxGivesTheTextAsTypedOrNothing()
    {
        QtDialogs dialogs;
        // Two passes of the same script: Return must give the typed text with its spaces kept;
        // Escape must give an empty string.
        for (const bool cancel : {false, true}) {
            QTimer::singleShot(0, [&] {
                auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
                QVERIFY(input);
                QCOMPARE(input->windowTitle(), QStringLiteral("Titolo"));
                QCOMPARE(input->textValue(), QString());
                QTest::keyClicks(input->focusWidget(), QStringLiteral("  Anna "));
                QTest::keyClick(input, cancel ? Qt::Key_Escape : Qt::Key_Return);
            });
            QCOMPARE(dialogs.InputBox(QStringLiteral("Nome?"), QStringLiteral("Titolo")),
                     cancel ? QString() : QStringLiteral("  Anna "));
        }
    }
};

QTEST_MAIN(StartUpTest)
#include "tst_startup.moc"
