// A seeded random walk on the real window: clicks, navigator moves and typing, every box answered
// at random, another program now and then holding the file's write lock, checked after each step
// against a small model of the editing mode and of the rows the file must hold. The model is
// written from the program's rules (the editing mode's transition table, what a refused save
// does), not from its code. A failure names its seed; run `tst_random_walk walk:<seed>` to
// replay it.
#include "../store/Database.h"
#include "support/FormHarness.h"

#include <QRandomGenerator>
#include <QtTest>
#include <map>
#include <sqlite3.h>

namespace {

const QString Question = QStringLiteral("Salvare le modifiche apportate?");
const QString MissingName = QStringLiteral("Inserimento obbligatorio del dato nel campo Nome.");
const QString NotSavedBusy =
    QStringLiteral("Il record non è stato salvato.\n\nImpossibile aggiornare: l'agenda è bloccata");
const QString NotDoneBusy =
    QStringLiteral("Operazione non eseguita.\n\nImpossibile aggiornare: l'agenda è bloccata");
constexpr int QuestionStyle = Dialogs::Question + Dialogs::YesNo;

// Names and texts the walk types; ASCII, so letter case folds the same way in the model.
const QStringList Pool = {"", "Anna", "anna", "Bruno", "Carla", "carla", "Dario", "Via Roma"};

// What the program should do, from its rules: the mode indicators, the rows of the file, the
// record the store stands on and what the boxes show and whether they were typed into.
class Model
{
public:
    enum class Pending { None, Editing, Adding };
    using Key = std::pair<QString, qint64>;

    explicit Model(QRandomGenerator &random) : random_(random) {}

    std::map<qint64, QStringList> rows;
    std::optional<qint64> current;
    std::optional<Key> gap;
    Pending pending = Pending::None;
    QStringList boxes{"", "", "", ""};
    bool marks[4] = {};
    QString c2 = "Aggiungi", c3 = "Modifica";
    bool salva = false;
    // Another program holds the write lock: every write is refused as busy.
    bool locked = false;
    ScriptedDialogs *dialogs = nullptr;

    QString mode() const { return c2 + '|' + c3 + '|' + (salva ? "shown" : "hidden"); }
    QList<QStringList> fileRows() const
    {
        QList<QStringList> list;
        for (const auto &[rowid, fields] : rows)
            list << fields;
        return list;
    }

    void typed(int box, const QString &text)
    {
        // Replacing an empty box with nothing is no edit at all.
        if (text.isEmpty() && boxes[box].isEmpty())
            return;
        boxes[box] = text;
        marks[box] = true;
    }

    void navigate(int direction) // 0 first, 1 previous, 2 next, 3 last
    {
        if (!leave())
            return;
        const std::optional<Key> from = current ? std::optional<Key>(key(*current)) : gap;
        std::optional<qint64> target;
        if (direction == 0)
            target = first();
        else if (direction == 3)
            target = last();
        else if (direction == 1)
            target = from ? before(*from) : std::nullopt, target = target ? target : first();
        else
            target = from ? after(*from) : std::nullopt,
            target = target ? target : (from ? last() : first());
        standOn(target);
    }

    void command2()
    {
        if (c2 == "Aggiungi") {
            // A refused save stops the click: the captions stay as the refusal left them.
            if (!leave())
                return;
            pending = Pending::Adding;
            showBlank();
            c2 = "Annulla";
            salva = true;
        } else {
            cancelUpdate();
            salva = false;
            c2 = "Aggiungi";
        }
    }

    void command3()
    {
        if (c3 == "Modifica") {
            if (pending != Pending::Adding && current)
                pending = Pending::Editing;
            c3 = "Annulla";
            salva = true;
        } else {
            cancelUpdate();
            salva = false;
            c3 = "Modifica";
        }
    }

    void salvaClicked()
    {
        if (pending == Pending::Adding || anyMark()) {
            // Refused: told, and every indicator stays as it was.
            if (const Write result = write(); result != Write::Done) {
                expectRefusal(result);
                return;
            }
            show(*current);
        } else {
            pending = Pending::None;
        }
        salva = false;
        c2 = "Aggiungi";
        c3 = "Modifica";
    }

    void deleteClicked(bool yes)
    {
        dialogs->expectBox("Eliminare i dati correnti?", QuestionStyle, WindowCaption,
                           yes ? Dialogs::Yes : Dialogs::No);
        if (!yes)
            return;
        const bool wasAdding = pending == Pending::Adding;
        if (current || wasAdding || anyMark()) {
            // Validate is raised, but nothing is written: the record goes anyway. Typing with
            // no stored record under it is what is deleted: dropped, no row written.
            askAndReset();
            pending = Pending::None;
            if (wasAdding || !current) {
                showCurrent();
            } else if (locked) {
                // A busy file is reported and the click ends: nothing deleted, no move.
                dialogs->expectBoxStartingWith(NotDoneBusy, Dialogs::Critical, std::nullopt);
                return;
            } else {
                gap = key(*current);
                rows.erase(*current);
                current.reset();
                showBlank();
            }
        }
        navigate(1);
    }

    void refreshClicked()
    {
        if (!refresh())
            dialogs->expectBox("Operazione non consentita.", Dialogs::Critical, std::nullopt);
    }

    void findClicked(const QString &name)
    {
        dialogs->expectInput("Immettere il nome da ricercare:", "Ricerca nell'agenda", name);
        if (name.isEmpty() || !leave())
            return; // cancelled, or the search stops on a kept record it could not save
        // A name written exactly as typed is found first; else the first equal without case.
        for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (qint64 rowid : walk()) {
                if (rows[rowid][0].compare(name, sensitivity) == 0) {
                    standOn(rowid);
                    return;
                }
            }
        }
        showCurrent();
        navigate(0);
        refresh();
        dialogs->expectBox("Nome non trovato.", Dialogs::Information, WindowCaption);
    }

private:
    bool anyMark() const { return marks[0] || marks[1] || marks[2] || marks[3]; }
    Key key(qint64 rowid) const { return {rows.at(rowid)[0], rowid}; }
    static bool less(const Key &a, const Key &b)
    {
        const int byName = a.first.compare(b.first, Qt::CaseInsensitive);
        return byName != 0 ? byName < 0 : a.second < b.second;
    }
    QList<qint64> walk() const
    {
        QList<qint64> order;
        for (const auto &[rowid, fields] : rows)
            order << rowid;
        std::sort(order.begin(), order.end(),
                  [this](qint64 a, qint64 b) { return less(key(a), key(b)); });
        return order;
    }
    std::optional<qint64> first() const
    {
        const auto order = walk();
        return order.isEmpty() ? std::nullopt : std::optional<qint64>(order.first());
    }
    std::optional<qint64> last() const
    {
        const auto order = walk();
        return order.isEmpty() ? std::nullopt : std::optional<qint64>(order.last());
    }
    std::optional<qint64> after(const Key &from) const
    {
        for (qint64 rowid : walk()) {
            if (less(from, key(rowid)))
                return rowid;
        }
        return std::nullopt;
    }
    std::optional<qint64> before(const Key &from) const
    {
        const auto order = walk();
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            if (less(key(*it), from))
                return *it;
        }
        return std::nullopt;
    }

    void show(qint64 rowid)
    {
        boxes = rows.at(rowid);
        std::fill(std::begin(marks), std::end(marks), false);
    }
    void showBlank()
    {
        boxes = QStringList{"", "", "", ""};
        std::fill(std::begin(marks), std::end(marks), false);
    }
    void standOn(std::optional<qint64> rowid)
    {
        current = rowid;
        gap.reset();
        rowid ? show(*rowid) : showBlank();
    }
    void showCurrent()
    {
        if (current)
            standOn(current);
        else if (gap)
            showBlank();
        else
            standOn(first());
    }
    void cancelUpdate()
    {
        if (pending == Pending::None && !anyMark())
            return;
        pending = Pending::None;
        showCurrent();
    }
    enum class Write { Done, NameMissing, Busy };
    Write write()
    {
        const bool adding = pending == Pending::Adding || !current;
        const bool nameMissing =
            adding ? (!marks[0] || boxes[0].isEmpty()) : (marks[0] && boxes[0].isEmpty());
        if (nameMissing)
            return Write::NameMissing;
        if (locked)
            return Write::Busy;
        if (adding) {
            const qint64 rowid = rows.empty() ? 1 : rows.rbegin()->first + 1;
            QStringList fields;
            for (int i = 0; i < 4; ++i)
                fields << (marks[i] ? boxes[i] : QString());
            rows[rowid] = fields;
            current = rowid;
        } else {
            for (int i = 0; i < 4; ++i) {
                if (marks[i])
                    rows[*current][i] = boxes[i];
            }
        }
        gap.reset();
        pending = Pending::None;
        return Write::Done;
    }
    void expectRefusal(Write result)
    {
        if (result == Write::NameMissing)
            dialogs->expectBox(MissingName, Dialogs::Critical, std::nullopt);
        else
            dialogs->expectBoxStartingWith(NotSavedBusy, Dialogs::Critical, std::nullopt);
    }
    // The store raises Validate, the window answers, and the store writes what was kept.
    void askAndReset()
    {
        before_ = {c2, c3};
        if (anyMark()) {
            const bool yes = random_.bounded(2) == 0;
            dialogs->expectBox(Question, QuestionStyle, WindowCaption,
                               yes ? Dialogs::Yes : Dialogs::No);
            if (!yes)
                std::fill(std::begin(marks), std::end(marks), false);
        }
        salva = false;
        c2 = "Aggiungi";
        c3 = "Modifica";
    }
    // False when the kept typing could not be saved.
    bool leave()
    {
        askAndReset();
        if (anyMark()) {
            if (const Write result = write(); result != Write::Done) {
                // The request is not carried out; the window takes back the adding or editing
                // look it had, "Salva" shown. Typing begun in browsing gets the look of what is
                // pending: adding for a new record, editing for a stored one.
                expectRefusal(result);
                std::tie(c2, c3) = before_;
                if (c2 == "Aggiungi" && c3 == "Modifica") {
                    if (pending == Pending::Adding || !current)
                        c2 = "Annulla";
                    else
                        c3 = "Annulla";
                }
                salva = true;
                return false;
            }
        }
        pending = Pending::None;
        return true;
    }
    bool refresh()
    {
        if (!leave())
            return false;
        pending = Pending::None;
        standOn(first());
        return true;
    }

    QRandomGenerator &random_;
    // The captions when the store last raised Validate.
    std::pair<QString, QString> before_;
};

} // namespace

class RandomWalkTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Database::setLockWait(20); }

    void walk_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 20261213u})
            QTest::addRow("%u", seed) << seed;
    }
    void walk()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        FormHarness h({{"Anna", "Via A", "1", "a@x.it"}, {"Bruno", "Via B", "2", "b@x.it"}});
        QSignalSpy ended(h.form.get(), &Form1::programEnded);
        Model model(random);
        model.dialogs = &h.dialogs;
        model.rows = {{1, {"Anna", "Via A", "1", "a@x.it"}},
                      {2, {"Bruno", "Via B", "2", "b@x.it"}}};
        model.current = 1;
        model.boxes = model.rows[1];

        const char *boxNames[] = {"Text1", "Text2", "Text3", "Text4"};
        const char *moves[] = {"Data1First", "Data1Previous", "Data1Next", "Data1Last"};
        QStringList log;
        Database other(h.agenda.path());
        for (int step = 0; step < 250; ++step) {
            const int action = int(random.bounded(11));
            QString done;
            if (action == 10) {
                model.locked = !model.locked;
                done = model.locked ? "another program takes the write lock" : "and lets it go";
                QCOMPARE(sqlite3_exec(other.handle(), model.locked ? "BEGIN IMMEDIATE" : "ROLLBACK",
                                      nullptr, nullptr, nullptr),
                         SQLITE_OK);
            } else if (action <= 2) {
                const int box = int(random.bounded(4));
                const QString text = Pool[int(random.bounded(Pool.size()))];
                done = QStringLiteral("type \"%1\" in %2").arg(text, boxNames[box]);
                model.typed(box, text);
                h.type(boxNames[box], text);
            } else if (action == 3) {
                const int direction = int(random.bounded(4));
                done = moves[direction];
                model.navigate(direction);
                QVERIFY(h.click(moves[direction]));
            } else if (action == 4) {
                done = "Aggiungi/Annulla";
                model.command2();
                QVERIFY(h.click("Command2"));
            } else if (action == 5) {
                done = "Modifica/Annulla";
                model.command3();
                QVERIFY(h.click("Command3"));
            } else if (action == 6) {
                done = "Salva";
                const bool shown = model.salva;
                if (shown)
                    model.salvaClicked();
                QCOMPARE(h.click("Command6"), shown);
            } else if (action == 7) {
                const bool yes = random.bounded(2) == 0;
                done = yes ? "Elimina, Sì" : "Elimina, No";
                model.deleteClicked(yes);
                QVERIFY(h.click("Command4"));
            } else if (action == 8) {
                done = "Aggiorna";
                model.refreshClicked();
                QVERIFY(h.click("Command5"));
            } else {
                const QString name = Pool[int(random.bounded(Pool.size()))];
                done = QStringLiteral("Trova \"%1\"").arg(name);
                model.findClicked(name);
                QVERIFY(h.click("Command1"));
            }
            log << QStringLiteral("%1: %2").arg(step).arg(done);
            const QString where =
                QStringLiteral("seed %1, after\n%2").arg(seed).arg(log.join('\n'));
            QVERIFY2(h.dialogs.allAnswered(), qPrintable(h.dialogs.problems() + '\n' + where));
            QVERIFY2(h.mode() == model.mode(),
                     qPrintable(h.mode() + " != " + model.mode() + '\n' + where));
            QVERIFY2(h.agenda.rows() == model.fileRows(), qPrintable(where));
            QVERIFY2(h.shown() == model.boxes, qPrintable(h.shown().join('|') + " != " +
                                                          model.boxes.join('|') + '\n' + where));
        }
        QCOMPARE(ended.size(), 0); // ordinary clicks never end the program
    }
};

QTEST_MAIN(RandomWalkTest)
#include "tst_random_walk.moc"
