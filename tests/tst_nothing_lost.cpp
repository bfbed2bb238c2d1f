// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing the user typed or stored is lost without a word, on the real window: a save refused
// on the way to another request stops that request, every failed save is told, a busy or
// read-only file never ends the program, and two copies never overwrite each other silently.
#include "../store/Database.h"
#include "../window/QtDialogs.h"
#include "support/FileSizeLimit.h"
#include "support/FormHarness.h"

#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace {

const QString Question = QStringLiteral("Salvare le modifiche apportate?");
const QString DeleteQuestion = QStringLiteral("Eliminare i dati correnti?");
const QString MissingName = QStringLiteral("Inserimento obbligatorio del dato nel campo Nome.");
const QString StaysOpen = QStringLiteral("\n\nLa finestra resta aperta: salvare o annullare le "
                                         "modifiche, poi uscire di nuovo.");
const QString NotSaved = QStringLiteral("Il record non è stato salvato.\n\n");
const QString Locked =
    QStringLiteral("Impossibile aggiornare: l'agenda è bloccata da un altro programma o da "
                   "un'altra copia di QuindoloAgenda.");
const QString ReadOnly = QStringLiteral(
    "Impossibile aggiornare: il file dell'agenda o la sua cartella sono di sola lettura.");
constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;

const QString Browsing = QStringLiteral("Aggiungi|Modifica|hidden");
const QString Adding = QStringLiteral("Annulla|Modifica|shown");
const QString Editing = QStringLiteral("Aggiungi|Annulla|shown");

const QList<QStringList> Three = {{"Anna", "Via A", "1", "a@x.it"},
                                  {"Bruno", "Via B", "2", "b@x.it"},
                                  {"Carla", "Via C", "3", ""}};

// Another program holding the file's write lock, as long as it lives.
class WriteLock
{
public:
    explicit WriteLock(const QString &path) : db_(path)
    {
        QCOMPARE_EQ(sqlite3_exec(db_.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                    SQLITE_OK);
    }
    ~WriteLock() { sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr); }

private:
    Database db_;
};

const QString DeletedElsewhere =
    QStringLiteral("Un'altra copia del programma, o un altro programma, ha eliminato questo "
                   "record dopo che è stato mostrato qui.\n\nSalvarlo di nuovo con i dati di "
                   "questa finestra?\n\nNo: le modifiche fatte qui vengono annullate.");

// The question about one field both copies changed, naming it and both texts.
QString conflictQuestion(const QString &field, const QString &ours, const QString &theirs)
{
    return QStringLiteral("Un'altra copia del programma, o un altro programma, ha modificato "
                          "questo record dopo che è stato mostrato qui. Le modifiche agli altri "
                          "campi, di qui e dell'altra versione, vengono salvate; questo campo "
                          "invece è stato cambiato in modo diverso nelle due versioni:\n\n"
                          "%1: qui \"%2\", nell'altra versione \"%3\"\n\nTenere il valore di "
                          "questa finestra?\n\nNo: resta il valore dell'altra versione.")
        .arg(field, ours, theirs);
}

// Another copy of the program, in a process of its own, changing or deleting one record.
void otherCopy(const QString &path, const QStringList &request)
{
    QProcess saver;
    saver.start(QStringLiteral(AGENDA_SAVER), QStringList{path} + request);
    QVERIFY(saver.waitForFinished(30000));
    QVERIFY2(saver.exitCode() == 0, saver.readAllStandardOutput().constData());
}

} // namespace

class NothingLostTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A busy file is reported after this wait instead of the usual five seconds.
        Database::setLockWait(100);
    }

    // The user answers Sì, the save cannot be made: the request is not carried out, the window
    // takes back its adding or editing look with "Salva" shown, and every bit of typing stays.
    void aRefusedSaveStopsTheRequestThatRaisedIt_data()
    {
        QTest::addColumn<QString>("start");   // how the typing began
        QTest::addColumn<QString>("request"); // what then asked to leave the record
        const QStringList starts = {"cleared name", "editing", "adding"};
        const QStringList requests = {"Aggiungi", "navigator", "Trova",
                                      "Aggiorna", "Esci",      "close button"};
        for (const QString &start : starts) {
            for (const QString &request : requests) {
                if (start == "adding" && request == "Aggiungi")
                    continue; // while adding, that button reads "Annulla"
                QTest::addRow("%s, %s", qPrintable(start), qPrintable(request)) << start << request;
            }
        }
    }
    void aRefusedSaveStopsTheRequestThatRaisedIt()
    {
        QFETCH(QString, start);
        QFETCH(QString, request);
        FormHarness h(Three);
        // Delete Anna: the window stands on Bruno, as the user found it.
        h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, Dialogs::Yes);
        QVERIFY(h.click("Command4"));
        QCOMPARE(h.shown()[0], QStringLiteral("Bruno"));
        QStringList typed;
        QString look;
        if (start == "adding") {
            QVERIFY(h.click("Command2"));
            h.type("Text2", QStringLiteral("Via Nuova"));
            typed = QStringList({"", "Via Nuova", "", ""});
            look = Adding;
        } else {
            if (start == "editing")
                QVERIFY(h.click("Command3"));
            h.type("Text1", QString());
            typed = QStringList({"", "Via B", "2", "b@x.it"});
            // Typing with no Modifica gets the editing look, so that it can be saved or dropped.
            look = Editing;
        }
        const QList<QStringList> stored = h.agenda.rows();

        if (request == "Trova")
            h.dialogs.expectInput(QStringLiteral("Immettere il nome da ricercare:"),
                                  QStringLiteral("Ricerca nell'agenda"), QStringLiteral("Carla"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        const bool closing = request == "Esci" || request == "close button";
        h.dialogs.expectBox(closing ? MissingName + StaysOpen : MissingName, Dialogs::Critical,
                            std::nullopt);
        if (request == "Aggiorna")
            h.dialogs.expectBox(QStringLiteral("Operazione non consentita."), Dialogs::Critical,
                                std::nullopt);
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        if (request == "Aggiungi")
            QVERIFY(h.click("Command2"));
        else if (request == "navigator")
            QVERIFY(h.click("Data1Next"));
        else if (request == "Trova")
            QVERIFY(h.click("Command1"));
        else if (request == "Aggiorna")
            QVERIFY(h.click("Command5"));
        else if (request == "Esci")
            QVERIFY(h.click("Command7"));
        else
            h.form->close();
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 0);
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.mode(), look);
        QCOMPARE(h.shown(), typed);
        QCOMPARE(h.agenda.rows(), stored);

        // The user mends the record and saves it where it belongs; nothing else is touched.
        h.type("Text1", QStringLiteral("Zeta"));
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Browsing);
        QList<QStringList> expected = stored;
        typed[0] = QStringLiteral("Zeta");
        if (start == "adding")
            expected.append(typed);
        else
            expected[0] = typed; // Bruno's row, and no record added
        QCOMPARE(h.agenda.rows(), expected);
    }

    void aSecondEsciAsksAgainAndClosesOnNo()
    {
        FormHarness h(Three);
        QVERIFY(h.click("Command2"));
        h.type("Text2", QStringLiteral("Via Nuova"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        h.dialogs.expectBox(MissingName + StaysOpen, Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command7"));
        VERIFY_BOXES(h.dialogs);
        QVERIFY(h.form->isVisible());
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::No);
        QVERIFY(h.click("Command7"));
        VERIFY_BOXES(h.dialogs);
        QVERIFY(!h.form->isVisible());
        QCOMPARE(h.agenda.rows(), Three);
    }

    // "Salva" tells every refusal, not only a missing name, and the typing stays to be saved
    // once the cause is gone.
    void salvaReportsEveryFailure_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file locked by another program") << "locked" << Locked;
        QTest::newRow("read-only file") << "read-only" << ReadOnly;
        // A write past the allowed file size fails as on a full disk.
        QTest::newRow("no room to write")
            << "full"
            << QStringLiteral("Errore del disco durante la lettura o la scrittura "
                              "dell'agenda.");
    }
    void salvaReportsEveryFailure()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        FormHarness h(Three);
        if (cause == "read-only") {
            QVERIFY(QFile::setPermissions(h.agenda.path(), QFile::ReadOwner | QFile::ReadGroup));
            QVERIFY(h.click("Command5")); // opened again, now for reading only
        }
        QVERIFY(h.click("Command3"));
        h.type("Text3", QStringLiteral("111"));
        std::optional<WriteLock> lock;
        if (cause == "locked")
            lock.emplace(h.agenda.path());
        std::optional<FileSizeLimit> full;
        if (cause == "full")
            full.emplace(512);
        // The whole text: Italian only, with nothing of SQLite's after the reason.
        h.dialogs.expectBox(NotSaved + reason, Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command6"));
        full.reset();
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Editing);
        QCOMPARE(h.shown()[2], QStringLiteral("111"));
        QCOMPARE(h.agenda.rows(), Three);
        if (cause != "read-only") {
            lock.reset();
            QVERIFY(h.click("Command6"));
            VERIFY_BOXES(h.dialogs);
            QCOMPARE(h.mode(), Browsing);
            QCOMPARE(h.agenda.rows()[0][2], QStringLiteral("111"));
        }
    }

    void elimina_data()
    {
        QTest::addColumn<QString>("book");
        QTest::newRow("typing into an empty book") << "empty";
        QTest::newRow("file locked by another program") << "locked";
    }
    void elimina()
    {
        QFETCH(QString, book);
        FormHarness h(book == "empty" ? QList<QStringList>() : Three);
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, Dialogs::Yes);
        std::optional<WriteLock> lock;
        if (book == "empty") {
            // The typing is what the user deletes: dropped, and no row written; nothing is
            // offered for saving.
            h.type("Text1", QStringLiteral("Fantasma"));
        } else {
            lock.emplace(h.agenda.path());
            h.dialogs.expectBox(QStringLiteral("Operazione non eseguita.\n\n") + Locked,
                                Dialogs::Critical, std::nullopt);
        }
        QVERIFY(h.click("Command4"));
        lock.reset();
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 0);
        QVERIFY(h.form->isVisible());
        if (book == "empty") {
            QCOMPARE(h.shown(), QStringList({"", "", "", ""}));
            QVERIFY(h.agenda.rows().isEmpty());
        } else {
            QCOMPARE(h.agenda.rows(), Three); // nothing deleted; once free, it deletes
            h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, Dialogs::Yes);
            QVERIFY(h.click("Command4"));
            VERIFY_BOXES(h.dialogs);
            QCOMPARE(h.agenda.rows(), Three.mid(1));
        }
    }

    // Two copies on one file: the second save merges what the other saved meanwhile, field by
    // field; only a field both changed to different texts is asked about, naming both texts,
    // and no answer drops the other copy's work without showing it.
    void twoCopiesMergeFieldByField_data()
    {
        QTest::addColumn<QString>("box");        // typed here, after Modifica
        QTest::addColumn<QString>("text");       // what was typed
        QTest::addColumn<QStringList>("other");  // what the other copy did to Anna
        QTest::addColumn<QString>("question");   // empty: no question at all
        QTest::addColumn<bool>("yes");           // the answer
        QTest::addColumn<QStringList>("stored"); // Anna afterwards, shown too; empty: gone
        const QStringList phone222 = {"set", "Anna", "Telefono", "222"};
        QTest::newRow("different fields: merged, no question")
            << "Text2"
            << "Via Nuova" << phone222 << QString() << true
            << QStringList({"Anna", "Via Nuova", "222", "a@x.it"});
        QTest::newRow("same field, Sì: this window's text")
            << "Text3"
            << "111" << phone222 << conflictQuestion("Telefono", "111", "222") << true
            << QStringList({"Anna", "Via A", "111", "a@x.it"});
        QTest::newRow("same field, No: the other copy's text")
            << "Text3"
            << "111" << phone222 << conflictQuestion("Telefono", "111", "222") << false
            << QStringList({"Anna", "Via A", "222", "a@x.it"});
        QTest::newRow("same field, same text: no question")
            << "Text3"
            << "222" << phone222 << QString() << true
            << QStringList({"Anna", "Via A", "222", "a@x.it"});
        QTest::newRow("a field emptied elsewhere is a change too")
            << "Text4"
            << "anna@y.it" << QStringList({"set", "Anna", "e-Mail", ""})
            << conflictQuestion("e-Mail", "anna@y.it", "(vuoto)").replace("\"(vuoto)\"", "(vuoto)")
            << false << QStringList({"Anna", "Via A", "1", ""});
        QTest::newRow("deleted, Sì saves it again")
            << "Text3"
            << "111" << QStringList({"delete", "Anna"}) << DeletedElsewhere << true
            << QStringList({"Anna", "Via A", "111", "a@x.it"});
        QTest::newRow("deleted, No drops the typing") << "Text3"
                                                      << "111" << QStringList({"delete", "Anna"})
                                                      << DeletedElsewhere << false << QStringList();
    }
    void twoCopiesMergeFieldByField()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QStringList, other);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QStringList, stored);
        FormHarness h(Three);
        QVERIFY(h.click("Command3"));
        h.type(qPrintable(box), text);
        otherCopy(h.agenda.path(), other);
        QList<QStringList> expected = h.agenda.rows();
        if (!question.isEmpty())
            h.dialogs.expectBox(question, QuestionStyle, WindowCaption,
                                yes ? Dialogs::Yes : Dialogs::No);
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Browsing);
        const bool deleted = other[0] == QLatin1String("delete");
        if (deleted && !stored.isEmpty())
            expected.append(stored); // back in, as a new record
        else if (!deleted)
            expected[0] = stored;
        QCOMPARE(h.agenda.rows(), expected);
        // The window shows what the file holds: the merged record, or the first one in place of
        // a record dropped with its typing.
        QCOMPARE(h.shown(), stored.isEmpty() ? Three[1] : stored);
    }

    // A rule of the book (made by another program) that refuses a record is named in the box,
    // in Italian; SQLite's own words go to the terminal only. The typing stays to be mended.
    void aRuleOfTheBookThatRefusesARecordIsNamed_data()
    {
        QTest::addColumn<QString>("columns"); // Rubrica's columns after Nome
        QTest::addColumn<QString>("reason");
        QTest::newRow("CHECK on the name key")
            << "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT, NomeChiave TEXT "
               "CHECK (length(NomeChiave) < 8)"
            << "Il record non rispetta la regola (CHECK) dell'agenda \"length(NomeChiave) < 8\".";
        QTest::newRow("named CHECK")
            << "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT, NomeChiave TEXT "
               "CONSTRAINT chiave_corta CHECK (length(NomeChiave) < 8)"
            << "Il record non rispetta la regola (CHECK) dell'agenda \"chiave_corta\".";
        QTest::newRow("NOT NULL on a column of another program")
            << "Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT, NomeChiave TEXT, "
               "Nota TEXT NOT NULL DEFAULT NULL"
            << "Il campo \"Nota\" non può restare vuoto: lo vuole una regola (NOT NULL) "
               "dell'agenda.";
        QTest::newRow("UNIQUE")
            << "Indirizzo TEXT, Telefono TEXT UNIQUE, \"e-Mail\" TEXT, NomeChiave TEXT"
            << "Il valore del campo \"Telefono\" è già in un altro record e una regola (UNIQUE) "
               "dell'agenda non permette di ripeterlo.";
    }
    void aRuleOfTheBookThatRefusesARecordIsNamed()
    {
        QFETCH(QString, columns);
        QFETCH(QString, reason);
        FormHarness h;
        h.agenda.exec(
            QStringLiteral("DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT COLLATE "
                           "NOCASE NOT NULL CHECK (Nome <> ''), %1); CREATE INDEX Nome ON "
                           "Rubrica (Nome); CREATE INDEX NomeChiave ON Rubrica "
                           "(NomeChiave COLLATE BINARY); INSERT INTO Rubrica (Nome, "
                           "Telefono, NomeChiave, %2) VALUES ('Anna', '1', 'anna', '')")
                .arg(columns, columns.contains("Nota") ? "Nota" : "Indirizzo"));
        QVERIFY(h.click("Command5")); // read again, as the user would
        VERIFY_BOXES(h.dialogs);
        const QList<QStringList> stored = h.agenda.rows();
        QVERIFY(h.click("Command2"));
        h.type("Text1", QStringLiteral("Bartolomeo"));
        h.type("Text3", QStringLiteral("1"));
        h.dialogs.expectBox(NotSaved + reason, Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Adding);
        QCOMPARE(h.shown(), QStringList({"Bartolomeo", "", "1", ""}));
        QCOMPARE(h.agenda.rows(), stored);
    }

    // A lock another process holds names that process: another program by its name, or one of
    // ours. (A lock held inside this very process cannot be told apart, and is called both.)
    void aLockNamesWhoHoldsIt_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("who");
        QTest::newRow("sqlite3") << "sqlite3"
                                 << "un altro programma, sqlite3 (processo %1)";
        QTest::newRow("our tool") << "agenda-tool"
                                  << "agenda-tool, lo strumento di QuindoloAgenda (processo %1)";
    }
    void aLockNamesWhoHoldsIt()
    {
        QFETCH(QString, holder);
        QFETCH(QString, who);
        FormHarness h(Three);
        QProcess other;
        QTemporaryDir programs;
        if (holder == QLatin1String("sqlite3")) {
            other.start(QStringLiteral("sqlite3"), {h.agenda.path()});
            other.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
        } else {
            // A program of ours that holds the lock: the helper, under the tool's name.
            const QString tool = programs.filePath(QStringLiteral("agenda-tool"));
            QVERIFY(QFile::copy(QStringLiteral(AGENDA_SAVER), tool));
            QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner));
            other.start(tool, {h.agenda.path(), QStringLiteral("hold")});
        }
        QVERIFY(other.waitForStarted());
        QByteArray said;
        while (!said.contains("held") && other.waitForReadyRead(10000))
            said += other.readAllStandardOutput();
        QVERIFY2(said.contains("held"), said.constData());

        QVERIFY(h.click("Command3"));
        h.type("Text3", QStringLiteral("111"));
        h.dialogs.expectBox(NotSaved +
                                QStringLiteral("Impossibile aggiornare: l'agenda è bloccata da %1.")
                                    .arg(who.arg(other.processId())),
                            Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Editing);

        other.closeWriteChannel(); // it lets go
        QVERIFY(other.waitForFinished());
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.agenda.rows()[0][2], QStringLiteral("111"));
    }

    // Two windows on one book, the second with the real boxes and keys: a change to another
    // field is merged without a word; a change to the same field asks, and Enter (Sì) keeps
    // this window's text, after the question showed the other one.
    void twoWindowsOnOneBookWithRealBoxes()
    {
        FormHarness first(Three);
        QtDialogs realBoxes;
        Form1 second(realBoxes, first.agenda.folder());
        QVERIFY(second.load());
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        const auto secondSaves = [&](const char *boxName, const QString &text) {
            QTest::mouseClick(second.findChild<QPushButton *>("Command3"), Qt::LeftButton);
            auto *box = second.findChild<QLineEdit *>(boxName);
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, text);
            QStringList asked;
            // Whatever box appears is read and answered with Enter, as a hurried user would.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked << shown->text();
                    QTest::keyClick(shown, Qt::Key_Return);
                }
            });
            answer.start(50);
            QTest::mouseClick(second.findChild<QPushButton *>("Command6"), Qt::LeftButton);
            return asked;
        };
        const auto secondShows = [&] {
            QStringList shown;
            for (const char *name : {"Text1", "Text2", "Text3", "Text4"})
                shown << second.findChild<QLineEdit *>(name)->text();
            return shown;
        };

        QVERIFY(first.click("Command3"));
        first.type("Text3", QStringLiteral("111"));
        QVERIFY(first.click("Command6"));
        QCOMPARE(secondSaves("Text2", QStringLiteral("Via Nuova")), QStringList());
        const QStringList merged = {"Anna", "Via Nuova", "111", "a@x.it"};
        QCOMPARE(first.agenda.rows()[0], merged);
        QCOMPARE(secondShows(), merged);

        QVERIFY(first.click("Command3"));
        first.type("Text3", QStringLiteral("222"));
        QVERIFY(first.click("Command6"));
        QCOMPARE(secondSaves("Text3", QStringLiteral("333")),
                 QStringList({conflictQuestion("Telefono", "333", "222")}));
        QCOMPARE(first.agenda.rows()[0], QStringList({"Anna", "Via Nuova", "333", "a@x.it"}));
        VERIFY_BOXES(first.dialogs);
    }

    // Met while leaving the record for another, the same question; No stops the move there, so
    // that the other version is really seen.
    void aChangeElsewhereMetWhileMoving_data()
    {
        QTest::addColumn<QString>("otherField");
        QTest::addColumn<bool>("keepOwn");
        QTest::newRow("another field: merged without a word, moves on") << "Indirizzo" << true;
        QTest::newRow("same field, Sì saves this window's text and moves on") << "Telefono" << true;
        QTest::newRow("same field, No shows the other text and stays") << "Telefono" << false;
    }
    void aChangeElsewhereMetWhileMoving()
    {
        QFETCH(QString, otherField);
        QFETCH(bool, keepOwn);
        FormHarness h(Three);
        h.type("Text3", QStringLiteral("111"));
        otherCopy(h.agenda.path(), {"set", "Anna", otherField, "222"});
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        const bool conflict = otherField == QLatin1String("Telefono");
        if (conflict)
            h.dialogs.expectBox(conflictQuestion("Telefono", "111", "222"), QuestionStyle,
                                WindowCaption, keepOwn ? Dialogs::Yes : Dialogs::No);
        QVERIFY(h.click("Data1Next"));
        VERIFY_BOXES(h.dialogs);
        const QStringList anna = {"Anna", conflict ? "Via A" : "222", keepOwn ? "111" : "222",
                                  "a@x.it"};
        QCOMPARE(h.agenda.rows()[0], anna);
        QCOMPARE(h.shown(), keepOwn ? Three[1] : anna);
        QCOMPARE(h.mode(), Browsing);
    }

    // A reload that meets a file another program holds whole is told, and the program goes on.
    void aggiornaOnABusyFileIsTold()
    {
        FormHarness h(Three);
        Database other(h.agenda.path());
        QCOMPARE(sqlite3_exec(other.handle(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        h.dialogs.expectBox(QStringLiteral("Operazione non eseguita.\n\nImpossibile leggere: "
                                           "l'agenda è bloccata da un altro programma o da "
                                           "un'altra copia di QuindoloAgenda."),
                            Dialogs::Critical, std::nullopt);
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        QVERIFY(h.click("Command5"));
        QCOMPARE(sqlite3_exec(other.handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 0);
        QVERIFY(h.click("Data1Next"));
        QCOMPARE(h.shown()[0], QStringLiteral("Bruno"));
    }
};

QTEST_MAIN(NothingLostTest)
#include "tst_nothing_lost.moc"
