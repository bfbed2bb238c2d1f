// SPDX-License-Identifier: GPL-3.0-or-later
// Adding, editing and saving on the real window: the mode indicators after every click, and
// the question that guards typed changes.
#include "support/FormHarness.h"

#include <QtTest>

namespace {

const QString Question = QStringLiteral("Salvare le modifiche apportate?");
// The save question is expected with the Question and YesNo flags added into one style value.
constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;
const QString MissingName = QStringLiteral("Inserimento obbligatorio del dato nel campo Nome.");

// Each mode string is compared with h.mode() and has three parts split by '|': the caption
// Command2 shows, the caption Command3 shows, and whether Salva is shown. Clicking Command2 turns
// the first part into "Annulla", and clicking Command3 turns the second part into "Annulla".
const QString Browsing = QStringLiteral("Aggiungi|Modifica|hidden");
const QString Adding = QStringLiteral("Annulla|Modifica|shown");
const QString Editing = QStringLiteral("Aggiungi|Annulla|shown");
const QString AddingAndEditing = QStringLiteral("Annulla|Annulla|shown");
const QString AddingWithoutSalva = QStringLiteral("Annulla|Modifica|hidden");
const QString EditingWithoutSalva = QStringLiteral("Aggiungi|Annulla|hidden");

// Each record has four fields, filled in the order of Text1 to Text4. Only names and addresses
// differ, so a rename or an append shows up in h.agenda.rows().
const QList<QStringList> Records = {{"Anna", "Via A", "1", ""}, {"Bruno", "Via B", "2", ""}};

} // namespace

class EditingTest : public QObject
{
    Q_OBJECT
private slots:
    // Builds a row for each pair of start state and step, and skips pairs whose cell in ends is
    // empty. Three states have Salva hidden and skip both "saved" and "refused", so 6 × 5 − 6 = 24
    // rows are made.
    void transitions_data()
    {
        QTest::addColumn<QStringList>("setUp"); // clicks that reach the start state
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("step"); // Command2, Command3, saved, refused, move
        QTest::addColumn<QString>("end");
        // Each entry holds a row name, the clicks that reach the state from a freshly loaded
        // window, and the mode expected there. For example, Command2, Command3, Command3 gives
        // AddingWithoutSalva, because the second Command3 acts as Annulla on the edit.
        const QList<std::tuple<const char *, QStringList, QString>> states = {
            {"browsing", {}, Browsing},
            {"adding", {"Command2"}, Adding},
            {"editing", {"Command3"}, Editing},
            {"adding and editing", {"Command2", "Command3"}, AddingAndEditing},
            {"adding without Salva", {"Command2", "Command3", "Command3"}, AddingWithoutSalva},
            {"editing without Salva", {"Command2", "Command3", "Command2"}, EditingWithoutSalva},
        };
        // The cells in each list follow the order of steps. An empty cell marks a step that cannot
        // be taken because Salva is hidden.
        const QMap<QString, QStringList> ends = {
            // Command2, Command3, Salva saved, Salva refused, a move (Validate)
            {Browsing, {Adding, Editing, "", "", Browsing}},
            {Adding, {Browsing, AddingAndEditing, Browsing, Adding, Browsing}},
            {Editing, {Adding, Browsing, Browsing, Editing, Browsing}},
            {AddingAndEditing,
             {EditingWithoutSalva, AddingWithoutSalva, Browsing, AddingAndEditing, Browsing}},
            {AddingWithoutSalva, {Browsing, AddingAndEditing, "", "", Browsing}},
            {EditingWithoutSalva, {Adding, Browsing, "", "", Browsing}},
        };
        const QStringList steps = {"Command2", "Command3", "saved", "refused", "move"};
        for (const auto &[name, setUp, start] : states) {
            for (int i = 0; i < steps.size(); ++i) {
                // Every start value is a key of ends, so this lookup never adds a default entry.
                const QString end = ends[start][i];
                if (!end.isEmpty())
                    QTest::addRow("%s, %s", name, qPrintable(steps[i]))
                        << setUp << start << steps[i] << end;
            }
        }
    }
    void transitions()
    {
        QFETCH(QStringList, setUp);
        QFETCH(QString, start);
        QFETCH(QString, step);
        QFETCH(QString, end);
        FormHarness h(Records);
        for (const QString &name : setUp)
            QVERIFY(h.click(qPrintable(name)));
        // Checking the start mode first means a wrong setUp fails here and is not blamed on the
        // step.
        QCOMPARE(h.mode(), start);
        if (step == "saved") {
            h.type("Text1", QStringLiteral("Carla"));
            QVERIFY(h.click("Command6"));
            // A new record is added while adding; otherwise the record shown is changed.
            QList<QStringList> expected = Records;
            // A first part of "Annulla|" means an add is pending, so Salva appends Carla with
            // empty fields. Otherwise it renames the first record, which is the one shown after
            // loading.
            if (start.startsWith(QLatin1String("Annulla|")))
                expected.append({"Carla", "", "", ""});
            else
                expected[0][0] = QStringLiteral("Carla");
            QCOMPARE(h.agenda.rows(), expected);
        } else if (step == "refused") {
            // An empty name makes Salva fail. The Critical box is queued with no caption and no
            // answer, because it only informs.
            h.type("Text1", QString());
            h.dialogs.expectBox(MissingName, Dialogs::Critical, std::nullopt);
            QVERIFY(h.click("Command6"));
        } else if (step == "move") {
            QVERIFY(h.click("Data1Next"));
        } else {
            QVERIFY(h.click(qPrintable(step)));
        }
        QCOMPARE(h.mode(), end);
        VERIFY_BOXES(h.dialogs);
    }

    void addingWithoutANameIsRefusedUntilOneIsTyped()
    {
        FormHarness h(Records);
        QVERIFY(h.click("Command2"));
        // Aggiungi clears all four fields for the new record.
        QCOMPARE(h.shown(), QStringList({"", "", "", ""}));
        h.dialogs.expectBox(MissingName, Dialogs::Critical, std::nullopt);
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs);
        // The refused save leaves the add pending and writes nothing to the file.
        QCOMPARE(h.mode(), Adding);
        QCOMPARE(h.agenda.rows(), Records);

        h.type("Text1", QStringLiteral("Carla"));
        h.type("Text4", QStringLiteral("carla@x.it"));
        QVERIFY(h.click("Command6"));
        VERIFY_BOXES(h.dialogs); // saving asks nothing
        QCOMPARE(h.mode(), Browsing);
        // The new record goes at the end, and the field left untyped stays empty.
        QCOMPARE(h.agenda.rows().last(), QStringList({"Carla", "", "", "carla@x.it"}));
        QCOMPARE(h.shown()[0], QStringLiteral("Carla"));
    }

    void aChangeBeforeAggiungiIsAskedAboutFirst()
    {
        FormHarness h(Records);
        QVERIFY(h.click("Command3"));
        h.type("Text3", QStringLiteral("0612"));
        // The answer is queued before the click because the question appears during Command2's
        // handling.
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, Dialogs::Yes);
        QVERIFY(h.click("Command2"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Adding);
        // Yes writes the typed number into Anna's record before the form clears for the new
        // record.
        QCOMPARE(h.agenda.rows()[0], QStringList({"Anna", "Via A", "0612", ""}));
        QCOMPARE(h.shown(), QStringList({"", "", "", ""}));
    }

    void annullaDropsTheChangeWithoutAsking()
    {
        FormHarness h(Records);
        QVERIFY(h.click("Command3"));
        h.type("Text2", QStringLiteral("Via Nuova"));
        // In Editing, Command3 is Annulla, so the shown address goes back to "Via A" with no
        // question asked.
        QVERIFY(h.click("Command3"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Browsing);
        QCOMPARE(h.shown()[1], QStringLiteral("Via A"));
        QCOMPARE(h.agenda.rows(), Records);
    }

    void annullaDropsTypingEvenWithNothingPending()
    {
        FormHarness h; // an empty table: Modifica has no record to open
        QVERIFY(h.click("Command3"));
        h.type("Text1", QStringLiteral("Anna"));
        QVERIFY(h.click("Command3"));
        QCOMPARE(h.shown(), QStringList({"", "", "", ""}));
        // No question is queued: after Annulla there is nothing to save when leaving.
        QVERIFY(h.click("Data1Next")); // nothing left to ask about
        VERIFY_BOXES(h.dialogs);
        QVERIFY(h.agenda.rows().isEmpty());
    }

    void aLongFieldIsShownAndSavedWhole()
    {
        // A 100000-character field checks that both the display and the save keep the whole text.
        const QString longAddress(100000, QLatin1Char('x'));
        FormHarness h({{"Anna", longAddress, "", ""}});
        QCOMPARE(h.shown()[1].size(), longAddress.size());
        QVERIFY(h.click("Command3"));
        // end(false) puts the cursor after the last character with no selection, so the Y key
        // appends instead of replacing.
        h.box("Text2")->end(false);
        QTest::keyClick(h.box("Text2"), Qt::Key_Y);
        QVERIFY(h.click("Command6"));
        QCOMPARE(h.agenda.rows()[0][1], longAddress + QLatin1Char('y'));
    }

    void movingAfterTypingAsksToKeepOrDrop_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<int>("answer");
        // Answers are stored as int for the data table and narrowed to short when queued.
        QTest::newRow("new record, Yes keeps it") << true << int(Dialogs::Yes);
        QTest::newRow("new record, No drops it") << true << int(Dialogs::No);
        QTest::newRow("change without Modifica, Yes") << false << int(Dialogs::Yes);
        QTest::newRow("change without Modifica, No") << false << int(Dialogs::No);
    }
    void movingAfterTypingAsksToKeepOrDrop()
    {
        QFETCH(bool, adding);
        QFETCH(int, answer);
        FormHarness h(Records);
        // Without Command2, the typing lands in the shown record, Anna, without Modifica being
        // clicked.
        if (adding)
            QVERIFY(h.click("Command2"));
        h.type("Text1", QStringLiteral("Zeno"));
        h.dialogs.expectBox(Question, QuestionStyle, WindowCaption, short(answer));
        QVERIFY(h.click("Data1Next"));
        VERIFY_BOXES(h.dialogs);
        QCOMPARE(h.mode(), Browsing);
        QList<QStringList> expected = Records;
        // Yes while adding appends Zeno, and Yes otherwise renames Anna. No leaves the file
        // exactly as Records, and the move then shows Bruno.
        if (answer == Dialogs::Yes && adding)
            expected.append({"Zeno", "", "", ""});
        else if (answer == Dialogs::Yes)
            expected[0][0] = QStringLiteral("Zeno");
        QCOMPARE(h.agenda.rows(), expected);
        // Kept: the store stands on the saved record and moves on from there.
        QCOMPARE(h.shown()[0],
                 answer == Dialogs::Yes ? QStringLiteral("Zeno") : QStringLiteral("Bruno"));
    }
};

QTEST_MAIN(EditingTest)
#include "tst_editing.moc"
