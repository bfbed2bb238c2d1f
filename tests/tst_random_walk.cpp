// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded random walk on the real window: clicks, navigator moves and typing, every box answered
// at random, another program now and then holding the file's write lock, another copy changing
// or deleting records under the window, checked after each step against a small model of the
// editing mode and of the rows the file must hold. The model is written from the program's rules
// (the editing mode's transition table, what a refused save does, how a save merges with another
// copy's), not from its code. A failure names its seed; run `tst_random_walk walk:<seed>` to
// replay it.
#include "../store/Database.h"
#include "../store/NameKey.h"
#include "../store/Statement.h"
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
const QStringList FieldNames = {"Nome", "Indirizzo", "Telefono", "e-Mail"};
const QString Elsewhere = QStringLiteral("Un'altra copia del programma, o un altro programma, ");
const QString DeletedElsewhere =
    Elsewhere + QStringLiteral("ha eliminato questo record dopo che è stato mostrato qui.\n\n"
                               "Salvarlo di nuovo con i dati di questa finestra?\n\nNo: le "
                               "modifiche fatte qui vengono annullate.");

// The question about the fields both copies changed to different texts: each named with both.
QString conflictQuestion(const QList<std::tuple<int, QString, QString>> &conflicts)
{
    const auto quoted = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("(vuoto)") : '"' + text + '"';
    };
    QStringList lines;
    for (const auto &[field, ours, theirs] : conflicts)
        lines << QStringLiteral("%1: qui %2, nell'altra versione %3")
                     .arg(FieldNames[field], quoted(ours), quoted(theirs));
    const bool one = conflicts.size() == 1;
    return Elsewhere +
           QStringLiteral("ha modificato questo record dopo che è stato mostrato qui. Le modifiche "
                          "agli altri campi, di qui e dell'altra versione, vengono salvate; %1 "
                          "cambiato in modo diverso nelle due versioni:\n\n%2\n\nTenere %3 di "
                          "questa finestra?\n\nNo: %4 dell'altra versione.")
               .arg(one ? "questo campo invece è stato" : "questi campi invece sono stati",
                    lines.join('\n'), one ? "il valore" : "i valori",
                    one ? "resta il valore" : "restano i valori");
}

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
    // The current record as it was read when shown: what a save merges against, and the place
    // the next move starts from, whatever another copy did to it since.
    QStringList read;
    std::optional<Key> gap;
    Pending pending = Pending::None;
    QStringList boxes{"", "", "", ""};
    bool marks[4] = {};
    QString c2 = "Aggiungi", c3 = "Modifica";
    bool salva = false;
    // Another program holds the write lock: every write is refused as busy.
    bool locked = false;
    ScriptedDialogs *dialogs = nullptr;

    // How often the walks met another copy's version while saving: all seeds together must
    // meet both kinds, or the walk tests the merge no more.
    static inline int conflictsMet = 0;
    static inline int deletionsMet = 0;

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
        const std::optional<Key> from = current ? std::optional<Key>(readKey()) : gap;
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
            // The record as stored, merged with another copy's changes.
            standOn(current);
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
            // Validate is raised, but nothing is offered for saving: what is deleted is not
            // written. Typing with no stored record under it is what is deleted: dropped, no row
            // written. A new record stood just after the record left for it, so the step back
            // returns there.
            resetCaptions();
            pending = Pending::None;
            if (wasAdding && current) {
                gap = Key{read[0], *current + 1};
                current.reset();
                showBlank();
            } else if (wasAdding || !current) {
                showCurrent();
            } else if (locked) {
                // A busy file is reported and the click ends: nothing deleted, no move.
                dialogs->expectBoxStartingWith(NotDoneBusy, Dialogs::Critical, std::nullopt);
                return;
            } else {
                gap = readKey();
                rows.erase(*current);
                current.reset();
                showBlank();
            }
        }
        navigate(1);
    }

    void refreshClicked()
    {
        // A reload stopped on a record the user chose another copy's text for ends quietly.
        if (!refresh() && !overruled_)
            dialogs->expectBox("Operazione non consentita.", Dialogs::Critical, std::nullopt);
    }

    // Another copy saves a change to one record, or deletes it, while the window stands still.
    void otherCopyChanges(Database &db, QRandomGenerator &random, QString &done)
    {
        if (locked)
            return;
        // It adds records too, so that the book is seldom empty.
        if (rows.size() < 3 && random.bounded(2) == 0) {
            QStringList fields;
            for (int i = 0; i < 4; ++i)
                fields << Pool[int(random.bounded(Pool.size()))];
            if (fields[0].isEmpty())
                fields[0] = QStringLiteral("Zoe");
            done = QStringLiteral("another copy adds %1").arg(fields.join('|'));
            Statement add(db.handle(), "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, "
                                       "\"e-Mail\", NomeChiave) VALUES (?1, ?2, ?3, ?4, ?5)");
            for (int i = 0; i < 4; ++i)
                add.bind(i + 1, fields[i]);
            add.bind(5, NameKey::fold(fields[0])).run();
            rows[rows.empty() ? 1 : rows.rbegin()->first + 1] = fields;
            return;
        }
        if (rows.empty())
            return;
        // Mostly the record the window stands on, where the two meet.
        qint64 rowid = rows.rbegin()->first;
        if (current && rows.count(*current) && random.bounded(4) != 0)
            rowid = *current;
        else
            rowid = std::next(rows.begin(), random.bounded(int(rows.size())))->first;
        if (random.bounded(8) == 0) {
            done = QStringLiteral("another copy deletes %1").arg(rows[rowid][0]);
            Statement(db.handle(), "DELETE FROM Rubrica WHERE rowid = ?1").bind(1, rowid).run();
            rows.erase(rowid);
            return;
        }
        int field = int(random.bounded(4));
        // Often a field typed into here, where the two copies meet.
        if (rowid == current && random.bounded(2) == 0) {
            for (int i = 0; i < 4; ++i) {
                if (marks[(field + i) % 4]) {
                    field = (field + i) % 4;
                    break;
                }
            }
        }
        QString text = Pool[int(random.bounded(Pool.size()))];
        if (field == 0 && text.isEmpty())
            text = QStringLiteral("Zoe");
        done = QStringLiteral("another copy sets %1 of %2 to \"%3\"")
                   .arg(FieldNames[field], rows[rowid][0], text);
        const QByteArray sql =
            field == 0 ? "UPDATE Rubrica SET Nome = ?1, NomeChiave = ?2 WHERE rowid = ?3"
                       : QStringLiteral("UPDATE Rubrica SET \"%1\" = ?1 WHERE rowid = ?3")
                             .arg(FieldNames[field])
                             .toUtf8();
        Statement change(db.handle(), sql.constData());
        change.bind(1, text).bind(3, rowid);
        if (field == 0)
            change.bind(2, NameKey::fold(text));
        change.run();
        rows[rowid][field] = text;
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
    Key readKey() const { return {read[0], *current}; }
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
        if (rowid)
            read = rows.at(*rowid);
        rowid ? show(*rowid) : showBlank();
    }
    void showCurrent()
    {
        // A record another copy deleted meanwhile leaves the first one shown.
        if (current)
            standOn(rows.count(*current) ? current : first());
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
    // Writes the kept typing. A change to a stored record meets whatever another copy saved
    // since it was read: a field changed on one side only takes that side's text, and only the
    // fields both changed to different texts are asked about (Sì: this window's texts). Sets
    // overruled_ when the user kept another copy's version over some of the typing.
    Write write()
    {
        overruled_ = false;
        bool adding = pending == Pending::Adding || !current;
        const bool nameMissing =
            adding ? (!marks[0] || boxes[0].isEmpty()) : (marks[0] && boxes[0].isEmpty());
        if (nameMissing)
            return Write::NameMissing;
        if (locked)
            return Write::Busy;
        QStringList fields;
        if (!adding && !rows.count(*current)) {
            // Deleted by the other copy: Sì puts the record back as the boxes show it.
            const bool yes = random_.bounded(2) == 0;
            ++deletionsMet;
            dialogs->expectBox(DeletedElsewhere, QuestionStyle, WindowCaption,
                               yes ? Dialogs::Yes : Dialogs::No);
            if (!yes) {
                overruled_ = true;
                pending = Pending::None;
                showCurrent();
                return Write::Done;
            }
            adding = true;
            fields = boxes;
        } else if (adding) {
            for (int i = 0; i < 4; ++i)
                fields << (marks[i] ? boxes[i] : QString());
        }
        if (adding) {
            const qint64 rowid = rows.empty() ? 1 : rows.rbegin()->first + 1;
            rows[rowid] = fields;
            current = rowid;
        } else {
            QStringList &stored = rows[*current];
            QList<std::tuple<int, QString, QString>> conflicts;
            for (int i = 0; i < 4; ++i) {
                if (marks[i] && boxes[i] != read[i] && stored[i] != read[i] &&
                    boxes[i] != stored[i])
                    conflicts.append({i, boxes[i], stored[i]});
            }
            bool oursWin = true;
            if (!conflicts.isEmpty()) {
                oursWin = random_.bounded(2) == 0;
                ++conflictsMet;
                dialogs->expectBox(conflictQuestion(conflicts), QuestionStyle, WindowCaption,
                                   oursWin ? Dialogs::Yes : Dialogs::No);
            }
            for (int i = 0; i < 4; ++i) {
                const bool conflicting =
                    std::any_of(conflicts.cbegin(), conflicts.cend(),
                                [i](const auto &c) { return std::get<0>(c) == i; });
                if (marks[i] && boxes[i] != read[i] && (oursWin || !conflicting))
                    stored[i] = boxes[i];
            }
            overruled_ = !oursWin;
        }
        read = rows[*current];
        gap.reset();
        pending = Pending::None;
        if (overruled_)
            standOn(current);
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
        if (anyMark()) {
            const bool yes = random_.bounded(2) == 0;
            dialogs->expectBox(Question, QuestionStyle, WindowCaption,
                               yes ? Dialogs::Yes : Dialogs::No);
            if (!yes)
                std::fill(std::begin(marks), std::end(marks), false);
        }
        resetCaptions();
    }
    void resetCaptions()
    {
        before_ = {c2, c3};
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
            // The user kept another copy's text: the request stops there, that record shown.
            if (overruled_)
                return false;
        }
        pending = Pending::None;
        return true;
    }
    bool refresh()
    {
        overruled_ = false;
        if (!leave())
            return false;
        pending = Pending::None;
        standOn(first());
        return true;
    }

    QRandomGenerator &random_;
    // The captions when the store last raised Validate.
    std::pair<QString, QString> before_;
    bool overruled_ = false;
};

} // namespace

class RandomWalkTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Database::setLockWait(20); }
    void cleanupTestCase()
    {
        // Only a full run: a replay of one seed need not meet both.
        if (walksPassed_ < Seeds.size())
            return;
        QVERIFY(Model::conflictsMet > 0);
        QVERIFY(Model::deletionsMet > 0);
    }

    void walk_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : Seeds)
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
        model.boxes = model.read = model.rows[1];

        const char *boxNames[] = {"Text1", "Text2", "Text3", "Text4"};
        const char *moves[] = {"Data1First", "Data1Previous", "Data1Next", "Data1Last"};
        QStringList log;
        Database other(h.agenda.path());
        Database elsewhere(h.agenda.path());
        for (int step = 0; step < 250; ++step) {
            const int action = int(random.bounded(14));
            QString done;
            // The lock is taken less often than let go, so that most steps find the file free.
            if (action >= 11 || (action == 10 && !model.locked && random.bounded(2) == 0)) {
                done = "another copy waits for the lock";
                model.otherCopyChanges(elsewhere, random, done);
            } else if (action == 10) {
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
        ++walksPassed_;
    }

private:
    static inline const QList<quint32> Seeds = {1u, 2u, 3u, 4u, 5u, 6u, 7u, 20261213u};
    int walksPassed_ = 0;
};

QTEST_MAIN(RandomWalkTest)
#include "tst_random_walk.moc"
