// SPDX-License-Identifier: GPL-3.0-or-later
// Find by name, delete and reload on the real window.
#include "../store/Database.h"
#include "../store/Statement.h"
#include "../window/QtDialogs.h"
#include "support/FileSizeLimit.h"
#include "support/FormHarness.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QInputDialog>
#include <QProgressDialog>

#include <QtTest>
#include <cstdio>
#include <functional>

namespace {

const QString Prompt = QStringLiteral("Immettere il nome da ricercare:");
const QString FindTitle = QStringLiteral("Ricerca nell'agenda");
const QString NotFound = QStringLiteral("Nome non trovato.");
const QString Question = QStringLiteral("Salvare le modifiche apportate?");
const QString DeleteQuestion = QStringLiteral("Eliminare i dati correnti?");
constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;

const QList<QStringList> People = {
    {"Anna Rossi", "Via A", "1", ""},
    {"bruno", "Via B1", "2", ""},
    {"Bruno", "Via B2", "3", ""},
    {"O'Brien\"; DROP TABLE Rubrica; -- 100% \\", "Via Q", "4", ""},
    {"Nicolò Bàrbieri", "Via N", "5", ""},
    {"   ", "Solo spazi", "6", ""},
};

// Puts another address book in the file's place, so a reload shows whether it happened.
void replaceFile(const TempAgenda &agenda, const TempAgenda &replacement)
{
    QCOMPARE(std::rename(QFile::encodeName(replacement.path()).constData(),
                         QFile::encodeName(agenda.path()).constData()),
             0);
}

// The real window over a book of names to find, with the real find box.
struct FindBoxWindow
{
    static QList<QStringList> records()
    {
        QList<QStringList> records = {{"Rossi Mario"},
                                      {"Mariotti Anna"},
                                      {"Amario Bruno"},
                                      {"Bianchi Mario"},
                                      {"Mario Rossi"},
                                      {"Èrcole Àlfio"},
                                      {"Rosa Aldo", "Aldo 1"},
                                      {"bianchi anna", "anna 1"},
                                      {"Bianchi Anna", "Anna 2"},
                                      {"Rosa Aldo", "Aldo 2"},
                                      {"Bianchi Anna", "Anna 3"},
                                      {"Rosa Aldo", "Aldo 3"}};
        for (int i = 12; i >= 1; --i)
            records.append({QStringLiteral("Zanna %1").arg(i, 2, 10, QLatin1Char('0'))});
        return records;
    }

    FindBoxWindow() : agenda(records()), form(dialogs, agenda.folder())
    {
        if (!form.load())
            qFatal("the book does not open");
        form.show();
    }
    // Clicks Trova and, in the open box, runs what the user does.
    void
    onFindBox(const std::function<void(QInputDialog *, QLineEdit *, QAbstractItemView *)> &user)
    {
        QTimer::singleShot(0, [&] {
            auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QVERIFY(input);
            auto *edit = input->findChild<QLineEdit *>();
            auto *completer = input->findChild<QCompleter *>();
            QVERIFY(edit && completer);
            // As for a user, the keys go to the box once it has the focus.
            QVERIFY(QTest::qWaitForWindowActive(input));
            QTRY_VERIFY(edit->hasFocus());
            user(input, edit, completer->popup());
            // Whatever the user did, the box does not stay open.
            if (QApplication::activeModalWidget() == input)
                input->reject();
        });
        QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    }
    QString shown() const { return form.findChild<QLineEdit *>("Text1")->text(); }
    QString address() const { return form.findChild<QLineEdit *>("Text2")->text(); }

    TempAgenda agenda;
    QtDialogs dialogs;
    Form1 form;
};

// Many records, with names whose order only the folded key gives (È among the E, case
// ignored), in a book the window has open with every key in place.
void openOnALargeBook(FormHarness &h)
{
    h.agenda.exec(QStringLiteral(
        "INSERT INTO Rubrica (Nome) VALUES ('Enzo'), ('Èmma'), ('bruno'), ('Anna');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
        "INSERT INTO Rubrica (Nome, Indirizzo) SELECT printf('Persona %05d', i), "
        "'Via Roma ' || i FROM n;"));
    QVERIFY(h.click("Command5"));
    VERIFY_BOXES(h.dialogs);
}

// Named rows without their key, and whether an index on the key is in the file.
std::pair<qint64, bool> keysIn(const TempAgenda &agenda)
{
    Database db(agenda.path());
    Statement missing(db.handle(), "SELECT count(*) FROM Rubrica WHERE NomeChiave IS NULL");
    Statement index(db.handle(), "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND "
                                 "tbl_name = 'Rubrica' AND sql LIKE '%(NomeChiave%'");
    missing.step();
    index.step();
    return {missing.integer(0), index.integer(0) > 0};
}

// The names the navigator walks through from the record shown, `count` of them.
QStringList walked(const FormHarness &h, int count)
{
    QStringList names{h.shown()[0]};
    while (names.size() < count && h.click("Data1Next"))
        names << h.shown()[0];
    return names;
}

QStringList listed(QAbstractItemView *popup)
{
    QStringList names;
    for (int row = 0; row < popup->model()->rowCount(); ++row)
        names << popup->model()->index(row, 0).data().toString();
    return names;
}

} // namespace

class FindDeleteRefreshTest : public QObject
{
    Q_OBJECT
private slots:
    void find_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // shown afterwards; empty when not found
        QTest::newRow("exact") << "Anna Rossi"
                               << "Via A";
        QTest::newRow("other case") << "ANNA ROSSI"
                                    << "Via A";
        QTest::newRow("repeated name: first added") << "BRUNO"
                                                    << "Via B1";
        QTest::newRow("quotes and SQL") << People[3][0] << "Via Q";
        QTest::newRow("accented letters") << "Nicolò Bàrbieri"
                                          << "Via N";
        QTest::newRow("blanks only") << "   "
                                     << "Solo spazi";
        QTest::newRow("leading blank") << " Anna Rossi"
                                       << "";
        QTest::newRow("trailing blank") << "Anna Rossi "
                                        << "";
        QTest::newRow("one blank") << " "
                                   << "";
        QTest::newRow("part of a name") << "Anna"
                                        << "";
        QTest::newRow("SQL wildcard") << "%"
                                      << "";
        QTest::newRow("absent") << "Zeno"
                                << "";
    }
    void find()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        FormHarness h(People);
        QVERIFY(h.click("Data1Last"));
        TempAgenda reloaded(QList<QStringList>{{"Ricaricato", "dal file nuovo"}});
        replaceFile(h.agenda, reloaded);
        h.dialogs.expectInput(Prompt, FindTitle, typed);
        if (address.isEmpty())
            h.dialogs.expectBox(NotFound, Dialogs::Information, WindowCaption);
        QVERIFY(h.click("Command1"));
        VERIFY_BOXES(h.dialogs);
        // Not found: first record, then a reload, which reads the file now in place.
        QCOMPARE(h.shown()[1], address.isEmpty() ? QStringLiteral("dal file nuovo") : address);
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Modifica|hidden"));
    }

    // The real find box offers names while the user types: those that begin with the text or
    // have a word that does, without case and accents, each name once with how many records bear
    // it, up to ten, in walk order. The arrows move through them, the field shows the name moved
    // to, and one Enter finds it, the list open or not.
    void theRealFindBoxOffersNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<int>("downs"); // arrow presses before Enter
        QTest::addColumn<QString>("shown");
        const QStringList mario = {"Bianchi Mario", "Mario Rossi", "Mariotti Anna", "Rossi Mario"};
        QTest::newRow("a word inside a name, picked") << "mario" << mario << 4 << "Rossi Mario";
        QTest::newRow("case and accents")
            << "ERC" << QStringList({"Èrcole Àlfio"}) << 1 << "Èrcole Àlfio";
        QTest::newRow("Enter on the open list takes the field")
            << "Mario Rossi" << QStringList({"Mario Rossi"}) << 0 << "Mario Rossi";
        QStringList ten;
        for (int i = 1; i <= 10; ++i)
            ten << QStringLiteral("Zanna %1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("ten at most") << "zan" << ten << 10 << "Zanna 10";
        QTest::newRow("a name many records share, once, with their number")
            << "ros" << QStringList({"Mario Rossi", "Rosa Aldo  (3 contatti)", "Rossi Mario"}) << 2
            << "Rosa Aldo";
        // Names equal once folded are each offered, and the one picked is the one found.
        QTest::newRow("a folded twin picked")
            << "bianchi a" << QStringList({"bianchi anna", "Bianchi Anna  (2 contatti)"}) << 2
            << "Bianchi Anna";
        QTest::newRow("typed, not picked: the first of the twins")
            << "BIANCHI ANNA" << QStringList({"bianchi anna", "Bianchi Anna  (2 contatti)"}) << 0
            << "bianchi anna";
    }
    void theRealFindBoxOffersNames()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QFETCH(int, downs);
        QFETCH(QString, shown);
        FindBoxWindow w;
        QStringList seen;
        QString fieldBeforeEnter;
        w.onFindBox([&](QInputDialog *input, QLineEdit *edit, QAbstractItemView *popup) {
            QTest::keyClicks(edit, typed);
            QTRY_COMPARE(listed(popup), offered);
            QTRY_VERIFY(popup->isVisible());
            seen = listed(popup);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(popup, Qt::Key_Down);
            fieldBeforeEnter = input->textValue();
            QTest::keyClick(popup, Qt::Key_Return);
        });
        QCOMPARE(seen, offered);
        if (downs > 0) // the field shows the name moved to, without its count
            QCOMPARE(fieldBeforeEnter, offered[downs - 1].section(QStringLiteral("  ("), 0, 0));
        QCOMPARE(w.shown(), shown);
        QVERIFY(!QApplication::activeModalWidget()); // one Enter found it
    }

    // The navigator walks on from the first of a name many records share to the others.
    void aSharedNameFoundThenWalked()
    {
        FindBoxWindow w;
        w.onFindBox([&](QInputDialog *, QLineEdit *edit, QAbstractItemView *popup) {
            QTest::keyClicks(edit, QStringLiteral("rosa"));
            QTRY_COMPARE(listed(popup), QStringList({"Rosa Aldo  (3 contatti)"}));
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        QCOMPARE(w.address(), QStringLiteral("Aldo 1"));
        for (const char *next : {"Aldo 2", "Aldo 3"}) {
            QTest::mouseClick(w.form.findChild<QAbstractButton *>("Data1Next"), Qt::LeftButton);
            QCOMPARE(w.address(), QString::fromLatin1(next));
        }
    }

    // Esc with the list open closes the list only; a second Esc cancels the box. Enter with the
    // list closed finds what the field shows. The open list never hides OK or Annulla.
    void theRealFindBoxKeys_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("Esc, Esc") << true;
        QTest::newRow("Esc, Enter") << false;
    }
    void theRealFindBoxKeys()
    {
        QFETCH(bool, cancel);
        FindBoxWindow w;
        const QString before = w.shown();
        bool stillOpenAfterOneEsc = false;
        w.onFindBox([&](QInputDialog *input, QLineEdit *edit, QAbstractItemView *popup) {
            QTest::keyClicks(edit, QStringLiteral("Mario Rossi"));
            QTRY_VERIFY(popup->isVisible());
            const QRect list(popup->mapToGlobal(QPoint(0, 0)), popup->size());
            const auto buttons = input->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 2);
            for (QPushButton *button : buttons) {
                const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
                QVERIFY2(!list.intersects(place), qPrintable(button->text()));
            }
            QTest::keyClick(popup, Qt::Key_Escape);
            QTRY_VERIFY(!popup->isVisible());
            stillOpenAfterOneEsc = input->isVisible();
            QTest::keyClick(edit, cancel ? Qt::Key_Escape : Qt::Key_Return);
        });
        QVERIFY(stillOpenAfterOneEsc);
        QCOMPARE(w.shown(), cancel ? before : QStringLiteral("Mario Rossi"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The box opens empty and without a list each time, whatever was typed at the last Trova.
    void theRealFindBoxOpensEmptyEachTime()
    {
        FindBoxWindow w;
        QStringList atOpen;
        for (int time = 0; time < 3; ++time) {
            w.onFindBox([&](QInputDialog *input, QLineEdit *edit, QAbstractItemView *popup) {
                atOpen << input->textValue() + (popup->isVisible() ? "+list" : "");
                QTest::keyClicks(edit, QStringLiteral("mario"));
                QTRY_VERIFY(popup->isVisible());
                QTest::keyClick(popup, Qt::Key_Escape);
                QTest::keyClick(edit, Qt::Key_Escape);
            });
        }
        QCOMPARE(atOpen, QStringList({"", "", ""}));
        QCOMPARE(w.shown(), QStringLiteral("Amario Bruno"));
    }

    void cancelRunsNoStoreRequest()
    {
        FormHarness h(People);
        QVERIFY(h.click("Data1Next"));
        h.type("Text3", QStringLiteral("999"));
        h.dialogs.expectInput(Prompt, FindTitle, QString());
        QVERIFY(h.click("Command1"));
        VERIFY_BOXES(h.dialogs); // no question: nothing left the record
        QCOMPARE(h.box("Text3")->text(), QStringLiteral("999"));
        QCOMPARE(h.agenda.rows(), People);
    }

    void aTypedChangeIsAskedAboutBeforeTheSearch()
    {
        FormHarness h(People);
        QVERIFY(h.click("Command2"));
        h.type("Text1", QStringLiteral("Carla"));
        h.dialogs.expectInput(Prompt, FindTitle, QStringLiteral("bruno"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        QVERIFY(h.click("Command1"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.shown()[1], QStringLiteral("Via B1"));
        QCOMPARE(h.agenda.rows().last(), QStringList({"Carla", "", "", ""}));
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Modifica|hidden"));
    }

    void aKeptRecordThatCannotBeSavedStopsTheSearch()
    {
        FormHarness h(People);
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        QVERIFY(h.click("Command3"));
        h.type("Text1", QString());
        h.dialogs.expectInput(Prompt, FindTitle, QStringLiteral("bruno"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        h.dialogs.expectBox(QStringLiteral("Inserimento obbligatorio del dato nel campo Nome."),
                            Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command1"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 0);
        QCOMPARE(h.shown()[0], QString()); // the typing is still there to be mended
        QCOMPARE(h.shown()[1], QStringLiteral("Solo spazi"));
        QCOMPARE(h.agenda.rows(), People);
    }

    // "Eliminare i dati correnti?" is the one question: the typing of what is deleted is not
    // offered for saving, since it would be deleted with it.
    void deletingDropsTypingOfTheDeletedRecord_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<int>("answer");
        QTest::newRow("edited, name cleared, Sì") << false << int(Dialogs::Yes);
        QTest::newRow("edited, No") << false << int(Dialogs::No);
        QTest::newRow("new record typed, Sì") << true << int(Dialogs::Yes);
        QTest::newRow("new record typed, No") << true << int(Dialogs::No);
    }
    void deletingDropsTypingOfTheDeletedRecord()
    {
        QFETCH(bool, adding);
        QFETCH(int, answer);
        FormHarness h({{"Anna"}, {"Bruno"}, {"Carla"}});
        QVERIFY(h.click("Data1Next"));
        QVERIFY(h.click(adding ? "Command2" : "Command3"));
        h.type("Text1", adding ? QStringLiteral("Zeta") : QString());
        const QString look = h.mode();
        h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, short(answer));
        QVERIFY(h.click("Command4"));
        VERIFY_BOXES(h.dialogs);
        QStringList names;
        for (const QStringList &row : h.agenda.rows())
            names << row[0];
        if (answer == Dialogs::No) {
            // Nothing happens: the typing and the look stay, to be saved or cancelled.
            QCOMPARE(names, QStringList({"Anna", "Bruno", "Carla"}));
            QCOMPARE(h.shown()[0], adding ? QStringLiteral("Zeta") : QString());
            QCOMPARE(h.mode(), look);
            if (adding) {
                QVERIFY(h.click("Command6"));
                VERIFY_BOXES(h.dialogs);
                QCOMPARE(h.agenda.rows().size(), 4);
            }
            return;
        }
        // An edited record is deleted whatever was typed, and the one before it shows; a new
        // record is dropped unsaved, and the record the user left for it shows again.
        QCOMPARE(names,
                 adding ? QStringList({"Anna", "Bruno", "Carla"}) : QStringList({"Anna", "Carla"}));
        QCOMPARE(h.shown()[0], adding ? QStringLiteral("Bruno") : QStringLiteral("Anna"));
        QCOMPARE(h.mode(), QStringLiteral("Aggiungi|Modifica|hidden"));
    }

    void deleteRecord_data()
    {
        QTest::addColumn<int>("position"); // how many Next clicks from the first record
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("No keeps the record")
            << 1 << int(Dialogs::No) << "Bruno" << QStringList({"Anna", "Bruno", "Carla"});
        QTest::newRow("Yes in the middle")
            << 1 << int(Dialogs::Yes) << "Anna" << QStringList({"Anna", "Carla"});
        QTest::newRow("Yes on the first")
            << 0 << int(Dialogs::Yes) << "Bruno" << QStringList({"Bruno", "Carla"});
        QTest::newRow("Yes on the last")
            << 2 << int(Dialogs::Yes) << "Bruno" << QStringList({"Anna", "Bruno"});
    }
    void deleteRecord()
    {
        QFETCH(int, position);
        QFETCH(int, answer);
        QFETCH(QString, shownAfter);
        QFETCH(QStringList, left);
        FormHarness h({{"Anna"}, {"Bruno"}, {"Carla"}});
        for (int i = 0; i < position; ++i)
            QVERIFY(h.click("Data1Next"));
        h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, short(answer));
        QVERIFY(h.click("Command4"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.shown()[0], shownAfter);
        QStringList names;
        for (const QStringList &row : h.agenda.rows())
            names << row[0];
        QCOMPARE(names, left);
    }

    void deleteOnAnEmptyTableAsksAndDoesNoHarm()
    {
        FormHarness h;
        h.dialogs.expectBox(DeleteQuestion, QuestionStyle, WindowCaption, Dialogs::Yes);
        QVERIFY(h.click("Command4"));
        VERIFY_BOXES(h.dialogs);
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.shown(), QStringList({"", "", "", ""}));
    }

    void refreshShowsWhatAnotherCopySaved()
    {
        FormHarness h({{"Bruno"}});
        h.agenda.add({"Anna", "salvata da un'altra copia"});
        QVERIFY(h.click("Command5"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.shown()[1], QStringLiteral("salvata da un'altra copia"));
    }

    void refreshRefusedWith444IsReported()
    {
        FormHarness h({{"Anna"}});
        QVERIFY(h.click("Command2"));
        h.type("Text3", QStringLiteral("555")); // a new record with no name cannot be saved
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        h.dialogs.expectBox(QStringLiteral("Inserimento obbligatorio del dato nel campo Nome."),
                            Dialogs::Critical, std::nullopt);
        h.dialogs.expectBox(QStringLiteral("Operazione non consentita."), Dialogs::Critical,
                            std::nullopt);
        QVERIFY(h.click("Command5"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.box("Text3")->text(), QStringLiteral("555"));
        // The store goes on: naming the record and moving saves it.
        h.type("Text1", QStringLiteral("Carla"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        QVERIFY(h.click("Data1First"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.agenda.rows().size(), 2);
    }

    // Another program that does not know the key took it away while the window was open: the
    // reload gives it back on a worker, as the start does, with the event loop turning and the
    // user's clicks and keys kept off the window meanwhile.
    void aReloadGivesBackTheKeysAnotherProgramTookAway_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::addColumn<bool>("closedMeanwhile");
        QTest::newRow("keys emptied") << "UPDATE Rubrica SET NomeChiave = NULL" << false;
        QTest::newRow("key index dropped") << "DROP INDEX NomeChiave" << false;
        QTest::newRow("both") << "UPDATE Rubrica SET NomeChiave = NULL WHERE rowid % 2 = 0; "
                                 "DROP INDEX NomeChiave"
                              << false;
        QTest::newRow("window closed meanwhile")
            << "UPDATE Rubrica SET NomeChiave = NULL; DROP INDEX NomeChiave" << true;
    }
    void aReloadGivesBackTheKeysAnotherProgramTookAway()
    {
        QFETCH(QString, removal);
        QFETCH(bool, closedMeanwhile);
        FormHarness h;
        openOnALargeBook(h);
        QCOMPARE(walked(h, 4), QStringList({"Anna", "bruno", "Èmma", "Enzo"}));
        // The other program also adds a record of its own, with no key.
        h.agenda.exec(removal + QStringLiteral("; INSERT INTO Rubrica (Nome) VALUES ('Àlfio')"));
        QVERIFY(keysIn(h.agenda) != std::make_pair(qint64(0), true));

        bool reloading = false;
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (!reloading || ++ticks > 1)
                return;
            // An "Elimina" would ask its question and a key would change the name shown.
            QTest::mouseClick(h.control("Command4"), Qt::LeftButton);
            QTest::keyClick(h.box("Text1"), Qt::Key_X);
            if (closedMeanwhile)
                h.form->close();
        });
        ticker.start();
        reloading = true;
        QTest::mouseClick(h.control("Command5"), Qt::LeftButton);
        reloading = false;
        ticker.stop();
        VERIFY_BOXES(h.dialogs);
        // The event loop turned while the keys were given back.
        QVERIFY(ticks > 0);
        QVERIFY(!h.form->findChild<QProgressDialog *>());
        QCOMPARE(keysIn(h.agenda), std::make_pair(qint64(0), true));
        if (closedMeanwhile) {
            // The close waited for the reload, then went the ordinary way.
            QTRY_VERIFY(!h.form->isVisible());
            VERIFY_BOXES(h.dialogs);
            return;
        }
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.shown(), QStringList({"Àlfio", "", "", ""}));
        QCOMPARE(walked(h, 6),
                 QStringList({"Àlfio", "Anna", "bruno", "Èmma", "Enzo", "Persona 00001"}));
        QVERIFY(h.click("Data1Last"));
        QCOMPARE(h.shown()[0], QStringLiteral("Persona 40000"));
        VERIFY_BOXES(h.dialogs);
    }

    // Keys that cannot be given back (a full disk) leave the file as it was; the reload shows
    // the book in the order it can give and says why, once.
    void aReloadThatCannotGiveBackTheKeysSaysWhy()
    {
        FormHarness h;
        openOnALargeBook(h);
        h.agenda.exec(QStringLiteral("UPDATE Rubrica SET NomeChiave = NULL"));
        const QByteArray before = h.agenda.bytes();
        // Room for a few pages of the journal, not for what giving every key back changes.
        std::optional<FileSizeLimit> full(std::in_place, rlim_t(64 * 1024));
        h.dialogs.expectBox(
            QStringLiteral("L'agenda non si può aggiornare alla versione attuale.\n\nMotivo: "
                           "Errore del disco durante la lettura o la scrittura dell'agenda.\n\n"
                           "I nomi sono quindi ordinati e cercati come nella versione "
                           "precedente: le lettere accentate non sono messe insieme alle altre."),
            Dialogs::Information, std::nullopt);
        QVERIFY(h.click("Command5"));
        VERIFY_BOXES(h.dialogs);
        QVERIFY(h.click("Command5"));
        VERIFY_BOXES(h.dialogs);
        full.reset();
        QCOMPARE(h.agenda.bytes(), before);
        QVERIFY(!QFile::exists(h.agenda.path() + QStringLiteral("-journal")));
        // Without the key: case is still ignored, accented letters come after the others.
        QCOMPARE(walked(h, 4), QStringList({"Anna", "bruno", "Enzo", "Persona 00001"}));
    }

    void refreshFailingOtherwiseIsSilentAndTheProgramGoesOn()
    {
        FormHarness h({{"Anna"}, {"Bruno"}});
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        QVERIFY(QFile::rename(h.agenda.path(), h.agenda.path() + ".altrove"));
        QVERIFY(h.click("Command5"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(ended.size(), 0);
        QVERIFY(h.click("Data1Next"));
        QCOMPARE(h.shown()[0], QStringLiteral("Bruno"));
        QVERIFY(!QFile::exists(h.agenda.path())); // never made again
    }
};

QTEST_MAIN(FindDeleteRefreshTest)
#include "tst_find_delete_refresh.moc"
