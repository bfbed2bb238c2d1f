// SPDX-License-Identifier: GPL-3.0-or-later
// The store without a screen: walk order, Validate, what gets written, and the cases that ordinary
// clicks reach without a guard.
#include "../commands/ErrorTrap.h"
#include "../store/BookLayout.h"
#include "../store/BoundField.h"
#include "../store/DataControl.h"
#include "../store/Database.h"
#include "../store/NameKey.h"
#include "../store/NameSuggestions.h"
#include "../store/NameWalk.h"
#include "../store/PlainRecordView.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"
#include "../store/TableRecordset.h"
#include "../store/TruthValue.h"
#include "support/TempAgenda.h"

#include <QtTest>
#include <sqlite3.h>

namespace {

using FakeBox = PlainBoundField;

// Stands in for the window: records each Validate and answers Yes or No as a test says;
// No clears every mark, as the window's answer does.
class FakeWindow : public ValidateHandler
{
public:
    void Validate(short &Action, short &Save) override
    {
        calls.append({Action, Save});
        if (Save == TrueValue && !keep) {
            for (FakeBox *box : view->fields())
                box->setDataChanged(FalseValue);
        }
    }
    void SaveFailed(const StoreError &error, ValidateAction) override
    {
        failures.append(error.Number());
    }
    bool KeepDeletedRecord() override
    {
        asked << QStringLiteral("deleted");
        return keepOwn;
    }
    bool KeepOwnValues(const QList<FieldMerge::Conflict> &conflicts) override
    {
        for (const FieldMerge::Conflict &conflict : conflicts)
            asked << QStringLiteral("%1: %2 / %3")
                         .arg(AddressRecord::FieldNames[conflict.field], conflict.ours,
                              conflict.theirs);
        return keepOwn;
    }
    bool keepOwn = true;
    // The questions about another copy's version, as "deleted" or "Field: ours / theirs".
    QStringList asked;

    QList<std::pair<short, short>> calls;
    QList<int> failures;
    bool keep = true;
    PlainRecordView *view = nullptr;
};

// A data control open on a temporary address book, with four fields and a window.
struct Store
{
    explicit Store(const QList<QStringList> &records = {}) : agenda(records), view(agenda.path())
    {
        window.view = &view;
        data.setValidateHandler(&window);
        data.open();
    }
    TableRecordset &rs() { return data.Recordset(); }
    QStringList shown() const { return view.shown(); }

    TempAgenda agenda;
    PlainRecordView view;
    FakeBox &nome = view.nome, &indirizzo = view.indirizzo, &telefono = view.telefono,
            &email = view.email;
    DataControl &data = view.data;
    FakeWindow window;
};

const QList<QStringList> Three = {{"Bruno", "Via B", "2", "b@x.it"},
                                  {"Anna", "Via A", "1", "a@x.it"},
                                  {"Carla", "Via C", "3", "c@x.it"}};

} // namespace

class StoreTest : public QObject
{
    Q_OBJECT
private slots:
    void nameKeyFoldsCaseAccentsAndTheApostropheAccent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("accented capitals") << "ÈRCOLE ÀLFIO"
                                           << "ercole alfio";
        QTest::newRow("accented small") << "èrcole àlfio"
                                        << "ercole alfio";
        QTest::newRow("apostrophe accent") << "NICOLO' BERTOLA'"
                                           << "nicolo bertola";
        QTest::newRow("typographic apostrophe") << "Nicolo\u2019"
                                                << "nicolo";
        QTest::newRow("apostrophe inside a word") << "D'Angelo"
                                                  << "d'angelo";
        QTest::newRow("apostrophe after a consonant") << "Dell' Orto"
                                                      << "dell' orto";
        QTest::newRow("sharp s") << "Straße"
                                 << "strasse";
        QTest::newRow("tilde") << "Ñúñez"
                               << "nunez";
        QTest::newRow("precomposed and combining") << "Nicolo\u0300"
                                                   << "nicolo";
        QTest::newRow("mixed case") << "McDonald"
                                    << "mcdonald";
        QTest::newRow("backquote accent, digits") << "FOSCOLO` 2 Ugo'3"
                                                  << "foscolo 2 ugo'3";
    }
    void nameKeyFoldsCaseAccentsAndTheApostropheAccent()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(NameKey::fold(name), key);
        // The same key straight from the UTF-8 SQLite holds.
        QCOMPARE(NameKey::foldUtf8(name.toUtf8()), key.toUtf8());
    }

    // Italian alphabetical order: letters without case and accents, equal names in the order
    // they were added; Seek finds a name however its case and accents were typed.
    void walkOrderIsAlphabeticalWithAccents()
    {
        const QStringList added = {"Zeno Cosini", "Èrica Ñúñez", "Élodie Dupont", "Àlvaro",
                                   "alvaro",      "NICOLÒ",      "Nicolo",        "D'Angelo",
                                   "Straße",      "strasse",     "Èrcole Àlfio",  "ercole alfio",
                                   "Bruno"};
        QList<QStringList> records;
        for (const QString &name : added)
            records.append({name});
        Store s(records);
        QStringList walk{s.nome.text()};
        for (int i = 1; i < added.size(); ++i) {
            s.rs().MoveNext();
            walk << s.nome.text();
        }
        QCOMPARE(walk, QStringList({"Àlvaro", "alvaro", "Bruno", "D'Angelo", "Élodie Dupont",
                                    "Èrcole Àlfio", "ercole alfio", "Èrica Ñúñez", "NICOLÒ",
                                    "Nicolo", "Straße", "strasse", "Zeno Cosini"}));
        QStringList back{s.nome.text()};
        for (int i = 1; i < added.size(); ++i) {
            s.rs().MovePrevious();
            back << s.nome.text();
        }
        std::reverse(back.begin(), back.end());
        QCOMPARE(back, walk);
    }

    void seekIgnoresCaseAndAccentsForEveryLetter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found"); // empty: no match
        QTest::newRow("accented capitals") << "ÈRCOLE ÀLFIO"
                                           << "Èrcole Àlfio";
        QTest::newRow("no accents") << "ercole alfio"
                                    << "Èrcole Àlfio";
        QTest::newRow("small accents") << "èrcole àlfio"
                                       << "Èrcole Àlfio";
        QTest::newRow("capitals") << "NICOLÒ BERTOLÀ"
                                  << "Nicolò Bertolà";
        QTest::newRow("apostrophe for the accent") << "NICOLO' BERTOLA'"
                                                   << "Nicolò Bertolà";
        QTest::newRow("apostrophe kept inside") << "d'angelo"
                                                << "D'Angelo";
        QTest::newRow("apostrophe inside is needed") << "dangelo"
                                                     << "";
        QTest::newRow("sharp s") << "STRASSE"
                                 << "Straße";
        QTest::newRow("tilde") << "nunez"
                               << "Ñúñez";
        QTest::newRow("part of a name") << "Nicolò"
                                        << "";
    }
    void seekIgnoresCaseAndAccentsForEveryLetter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        Store s({{"Zeno"},
                 {"Nicolò Bertolà"},
                 {"Èrcole Àlfio"},
                 {"D'Angelo"},
                 {"Straße"},
                 {"Ñúñez"},
                 {"nicolo bertola", "second"}});
        s.rs().setIndex(QStringLiteral("Nome"));
        s.rs().Seek(QStringLiteral("="), typed);
        QCOMPARE(s.rs().NoMatch(), found.isEmpty() ? TrueValue : FalseValue);
        if (!found.isEmpty()) {
            QCOMPARE(s.nome.text(), found); // the first in walk order
            QCOMPARE(s.indirizzo.text(), QString());
        }
    }

    // A book of the first version, or one whose rows another program added without keys, is
    // brought up to date when it opens; one that cannot be written opens as it is and says why.
    void booksOfEarlierLayoutsAreBroughtUpToDate_data()
    {
        QTest::addColumn<QString>("book");
        QTest::newRow("first version") << "first version";
        QTest::newRow("keys missing") << "keys missing";
        QTest::newRow("first version, read-only") << "read-only";
        QTest::newRow("another program's index named NomeChiave") << "index taken";
    }
    void booksOfEarlierLayoutsAreBroughtUpToDate()
    {
        QFETCH(QString, book);
        TempAgenda agenda;
        if (book == "index taken") {
            agenda.exec(QStringLiteral("DROP INDEX NomeChiave; CREATE INDEX NomeChiave ON Rubrica "
                                       "(Nome); INSERT INTO Rubrica (Nome) VALUES ('Zeno'), "
                                       "('Èrica'), ('anna')"));
        } else if (book == "keys missing") {
            agenda.exec(QStringLiteral("INSERT INTO Rubrica (Nome) VALUES ('Zeno'), ('Èrica'), "
                                       "('anna')"));
        } else {
            agenda.exec(QStringLiteral(
                "DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT COLLATE NOCASE NOT NULL "
                "CHECK (Nome <> ''), Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT);"
                "CREATE INDEX Nome ON Rubrica (Nome);"
                "INSERT INTO Rubrica (Nome) VALUES ('Zeno'), ('Èrica'), ('anna');"));
        }
        if (book == "read-only")
            QVERIFY(QFile::setPermissions(agenda.path(), QFile::ReadOwner));
        const QByteArray before = agenda.bytes();
        PlainRecordView view(agenda.path());
        view.data.open();
        QStringList walk{view.nome.text()};
        for (int i = 0; i < 2; ++i) {
            view.data.Recordset().MoveNext();
            walk << view.nome.text();
        }
        if (book == "read-only") {
            QCOMPARE(walk, QStringList({"anna", "Zeno", "Èrica"})); // as the first version did
            QVERIFY(view.data.layoutNotice().contains(QStringLiteral("accentate")));
            QCOMPARE(agenda.bytes(), before);
            return;
        }
        QCOMPARE(walk, QStringList({"anna", "Èrica", "Zeno"}));
        QCOMPARE(view.data.layoutNotice(), QString());
        // Every row has its key, kept in the file for the next start.
        view.data.close();
        Database db(agenda.path());
        Statement keys(db.handle(), "SELECT group_concat(NomeChiave, '|') FROM "
                                    "(SELECT NomeChiave FROM Rubrica ORDER BY rowid)");
        QVERIFY(keys.step());
        QCOMPARE(keys.text(0), QStringLiteral("zeno|erica|anna"));
        // The walk has an index of its own, whatever else the file calls NomeChiave.
        Statement plan(db.handle(), "EXPLAIN QUERY PLAN SELECT rowid FROM Rubrica WHERE "
                                    "NomeChiave COLLATE BINARY > 'a' ORDER BY "
                                    "NomeChiave COLLATE BINARY, rowid LIMIT 1");
        QVERIFY(plan.step());
        QVERIFY2(plan.text(3).contains(
                     QRegularExpression(QStringLiteral("USING (COVERING )?INDEX NomeChiave"))),
                 qPrintable(plan.text(3)));
    }

    // Bringing a large book up to date tells its progress all along, through the keys and
    // through the building of their index, so the window keeps answering; rows whose rowids lie
    // far apart, down to the smallest and up to the largest there are, all get their keys.
    void upgradeTellsItsProgressAllAlong()
    {
        TempAgenda agenda;
        agenda.exec(QStringLiteral(
            "DROP TABLE Rubrica; CREATE TABLE Rubrica (Nome TEXT COLLATE NOCASE NOT NULL "
            "CHECK (Nome <> ''), Indirizzo TEXT, Telefono TEXT, \"e-Mail\" TEXT);"
            "CREATE INDEX Nome ON Rubrica (Nome);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO Rubrica (Nome) SELECT printf('Persona %05d', i) FROM n;"
            "INSERT INTO Rubrica (rowid, Nome) VALUES (-9223372036854775808, 'Primo'), "
            "(1000000000000, 'Lontano'), (9223372036854775807, 'ÙLTIMO');"));
        constexpr qint64 Rows = 60003;
        Database db(agenda.path());
        BookLayout layout(db);
        QList<std::pair<qint64, qint64>> told;
        layout.bringUpToDate([&](qint64 done, qint64 total) { told.append({done, total}); });
        QCOMPARE(layout.order(), BookLayout::Order::FoldedKey);
        QVERIFY(!told.isEmpty());
        const qint64 total = told.last().second;
        QCOMPARE(told.last().first, total);
        QVERIFY(total >= Rows);
        for (qsizetype i = 1; i < told.size(); ++i)
            QVERIFY(told[i].first >= told[i - 1].first && told[i].second == total);
        // Told while the keys were filled, and again while their index was built.
        QVERIFY(std::count_if(told.cbegin(), told.cend(),
                              [](const auto &step) { return step.first < Rows; }) > 1);
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [&](const auto &step) {
            return step.first > Rows && step.first < total;
        }));
        Statement keys(db.handle(), "SELECT count(*), sum(NomeChiave IS NULL), "
                                    "group_concat(NomeChiave, '|') FILTER (WHERE Nome NOT LIKE "
                                    "'Persona%') FROM Rubrica");
        QVERIFY(keys.step());
        QCOMPARE(keys.integer(0), Rows);
        QCOMPARE(keys.integer(1), 0);
        QCOMPARE(keys.text(2), QStringLiteral("primo|lontano|ultimo"));
    }

    // Reading every record (an export) gives them in the window's order from the index, with
    // no sort of the whole table by SQLite, in memory or in a temporary file.
    void wholeWalkReadsInWalkOrderWithoutSorting()
    {
        TempAgenda agenda({{"Zeno", "Via Z"},
                           {"Èrica", "Via E"},
                           {"anna", "Via A1"},
                           {"Àlvaro"},
                           {"ANNA", "Via A2"}});
        Database db(agenda.path());
        BookLayout(db).bringUpToDate();
        FullWalk walk(db);
        QCOMPARE(walk.count(), 5);
        QStringList read;
        while (const std::optional<AddressRecord> record = walk.next())
            read << record->fields[0] + QLatin1Char('|') + record->fields[1];
        QCOMPARE(read, QStringList(
                           {"Àlvaro|", "anna|Via A1", "ANNA|Via A2", "Èrica|Via E", "Zeno|Via Z"}));
        QCOMPARE(walk.unreadable(), 0);
        QVERIFY(!walk.indexDamaged() && !walk.cutShort());
        for (sqlite3_stmt *statement = sqlite3_next_stmt(db.handle(), nullptr); statement;
             statement = sqlite3_next_stmt(db.handle(), statement))
            QVERIFY2(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_SORT, 0) == 0,
                     sqlite3_sql(statement));
    }

    void walkOrderIgnoresCaseAndKeepsAddingOrder()
    {
        Store s({{"bruno"}, {"Anna", "prima"}, {"anna", "seconda"}, {"Carla"}, {"ANNA", "terza"}});
        QCOMPARE(s.window.calls.size(), 0); // opening raises nothing
        QStringList walk{s.nome.text() + s.indirizzo.text()};
        for (int i = 0; i < 5; ++i) {
            s.rs().MoveNext();
            walk << s.nome.text() + s.indirizzo.text();
        }
        QCOMPARE(walk, QStringList({"Annaprima", "annaseconda", "ANNAterza", "bruno", "Carla",
                                    "Carla"})); // the end holds on the last record
        for (int i = 0; i < 5; ++i)
            s.rs().MovePrevious();
        QCOMPARE(s.indirizzo.text(), QStringLiteral("prima")); // the start holds on the first
        s.rs().MoveLast();
        QCOMPARE(s.nome.text(), QStringLiteral("Carla"));
        s.rs().MoveFirst();
        QCOMPARE(s.indirizzo.text(), QStringLiteral("prima"));
    }

    void validateIsRaisedExactlyWhereItMust_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("action"); // 0: no Validate
        QTest::newRow("MoveFirst") << "MoveFirst" << 1;
        QTest::newRow("MovePrevious") << "MovePrevious" << 2;
        QTest::newRow("MoveNext") << "MoveNext" << 3;
        QTest::newRow("MoveLast") << "MoveLast" << 4;
        QTest::newRow("AddNew") << "AddNew" << 5;
        QTest::newRow("Delete") << "Delete" << 7;
        QTest::newRow("Seek") << "Seek" << 8;
        QTest::newRow("close") << "close" << 11;
        QTest::newRow("Refresh") << "Refresh" << 12;
        QTest::newRow("Edit") << "Edit" << 0;
        QTest::newRow("Update") << "Update" << 0;
        QTest::newRow("CancelUpdate") << "CancelUpdate" << 0;
    }
    void validateIsRaisedExactlyWhereItMust()
    {
        QFETCH(QString, request);
        QFETCH(int, action);
        for (const bool typed : {false, true}) {
            Store s(Three);
            s.window.keep = false; // answer No: nothing is written
            s.rs().setIndex(QStringLiteral("Nome"));
            if (typed)
                s.telefono.type(QStringLiteral("999"));
            const QMap<QString, std::function<void()>> requests = {
                {"MoveFirst", [&] { s.rs().MoveFirst(); }},
                {"MovePrevious", [&] { s.rs().MovePrevious(); }},
                {"MoveNext", [&] { s.rs().MoveNext(); }},
                {"MoveLast", [&] { s.rs().MoveLast(); }},
                {"AddNew", [&] { s.rs().AddNew(); }},
                {"Delete", [&] { s.rs().Delete(); }},
                {"Seek", [&] { s.rs().Seek("=", "Carla"); }},
                {"close", [&] { QVERIFY(s.data.close()); }},
                {"Refresh", [&] { s.data.Refresh(); }},
                {"Edit", [&] { s.rs().Edit(); }},
                {"Update", [&] { s.rs().Edit(), s.nome.type("Anna"), s.rs().Update(); }},
                {"CancelUpdate", [&] { s.rs().Edit(), s.rs().CancelUpdate(); }},
            };
            requests[request]();
            if (action == 0) {
                QCOMPARE(s.window.calls.size(), 0);
            } else {
                QCOMPARE(s.window.calls.size(), 1);
                QCOMPARE(s.window.calls[0].first, short(action));
                // The typing of a record being deleted is never offered for saving.
                const bool offered = typed && request != QLatin1String("Delete");
                QCOMPARE(s.window.calls[0].second, offered ? TrueValue : FalseValue);
            }
        }
    }

    void yesWritesOnlyMarkedBoxesAndNoWritesNothing()
    {
        Store s(Three);
        s.telefono.type(QStringLiteral("0612"));
        s.indirizzo.setText(QStringLiteral("shown, not typed")); // a box whose mark is clear
        s.rs().MoveNext();
        QCOMPARE(s.agenda.rows()[1], QStringList({"Anna", "Via A", "0612", "a@x.it"}));
        QCOMPARE(s.nome.text(), QStringLiteral("Bruno"));

        s.window.keep = false;
        const auto before = s.agenda.rows();
        s.email.type(QStringLiteral("scartata@x.it"));
        s.rs().MoveNext();
        QCOMPARE(s.agenda.rows(), before);
        QCOMPARE(s.shown(), QStringList({"Carla", "Via C", "3", "c@x.it"}));
        QCOMPARE(s.email.DataChanged(), FalseValue);
    }

    void emptyNameIsRefusedAndStaysPending()
    {
        Store s(Three);
        s.rs().AddNew();
        QCOMPARE(s.shown(), QStringList({"", "", "", ""}));
        s.telefono.type(QStringLiteral("555"));
        QCOMPARE(runTrapped([&] { s.rs().Update(); }), 3058);
        QCOMPARE(s.rs().editMode(), TableRecordset::EditMode::Adding);
        QCOMPARE(s.telefono.text(), QStringLiteral("555"));
        s.nome.type(QStringLiteral("Dario"));
        s.rs().Update();
        QCOMPARE(s.agenda.rows().size(), 4);
        QCOMPARE(s.agenda.rows().last(), QStringList({"Dario", "", "555", ""}));
        QCOMPARE(s.nome.text(), QStringLiteral("Dario")); // stands on the saved record
        s.rs().MovePrevious();
        QCOMPARE(s.nome.text(), QStringLiteral("Carla"));

        // Clearing the name of a stored record is refused the same way; CancelUpdate drops it.
        s.rs().Edit();
        s.nome.type(QString());
        QCOMPARE(runTrapped([&] { s.rs().Update(); }), 3058);
        s.rs().CancelUpdate();
        QCOMPARE(s.nome.text(), QStringLiteral("Carla"));
        QCOMPARE(s.agenda.rows()[2][0], QStringLiteral("Carla"));
    }

    // A name that would show as empty is refused like an empty one, new or edited.
    void invisibleNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("NUL") << QString(QChar(0));
        QTest::newRow("control characters") << QStringLiteral("\x01\x1f\x7f");
        QTest::newRow("spaces and a tab") << QStringLiteral("  \t ");
        QTest::newRow("zero-width space") << QStringLiteral("\u200b");
    }
    void invisibleNameIsRefused()
    {
        QFETCH(QString, name);
        Store s(Three);
        const auto before = s.agenda.rows();
        s.rs().AddNew();
        s.nome.type(name);
        QCOMPARE(runTrapped([&] { s.rs().Update(); }), 3058);
        s.rs().CancelUpdate();
        s.rs().Edit();
        s.nome.type(name);
        QCOMPARE(runTrapped([&] { s.rs().Update(); }), 3058);
        s.rs().CancelUpdate();
        QCOMPARE(s.agenda.rows(), before);
    }

    void cancelUpdateReturnsWhereTheUserWas()
    {
        Store s(Three);
        s.rs().MoveNext(); // Bruno
        s.rs().AddNew();
        s.nome.type(QStringLiteral("Zeno"));
        s.rs().CancelUpdate();
        QCOMPARE(s.nome.text(), QStringLiteral("Bruno"));
        QCOMPARE(s.agenda.rows().size(), 3);
        s.rs().Edit();
        s.telefono.type(QStringLiteral("000"));
        s.rs().CancelUpdate();
        QCOMPARE(s.telefono.text(), QStringLiteral("2"));
        QCOMPARE(s.agenda.rows(), Three);
    }

    void unguardedRequestsDoNoHarm()
    {
        Store s(Three);
        // Edit while a new record is pending keeps the new record.
        s.rs().AddNew();
        s.rs().Edit();
        QCOMPARE(s.rs().editMode(), TableRecordset::EditMode::Adding);
        s.rs().CancelUpdate();
        // CancelUpdate with nothing pending does nothing.
        s.rs().CancelUpdate();
        QCOMPARE(s.nome.text(), QStringLiteral("Anna"));

        Store empty;
        QCOMPARE(empty.shown(), QStringList({"", "", "", ""}));
        empty.rs().Edit();
        empty.rs().Delete();
        empty.rs().MovePrevious();
        empty.rs().MoveNext();
        empty.rs().MoveLast();
        QVERIFY(!empty.rs().hasCurrentRecord());
        QCOMPARE(runTrapped([&] { empty.rs().Update(); }), 0);
        // Typing into the boxes of an empty table and keeping it makes the first record.
        empty.nome.type(QStringLiteral("Primo"));
        empty.rs().MoveNext();
        QCOMPARE(empty.agenda.rows(), QList<QStringList>({{"Primo", "", "", ""}}));
        QCOMPARE(empty.nome.text(), QStringLiteral("Primo"));
    }

    void deleteThenMovePrevious()
    {
        Store s(Three);
        s.rs().MoveNext(); // Bruno, in the middle
        s.rs().Delete();
        s.rs().MovePrevious();
        QCOMPARE(s.nome.text(), QStringLiteral("Anna"));
        s.rs().Delete(); // the first record: the new first one stands in
        s.rs().MovePrevious();
        QCOMPARE(s.nome.text(), QStringLiteral("Carla"));
        s.rs().Delete();
        s.rs().MovePrevious();
        QVERIFY(!s.rs().hasCurrentRecord());
        QCOMPARE(s.shown(), QStringList({"", "", "", ""}));
        QVERIFY(s.agenda.rows().isEmpty());
    }

    // Deleting offers nothing to save (Validate with Save 0): what is deleted is not written. A
    // new record is dropped and the step back returns to the record left for it.
    void deleteWhileAddingDropsOnlyTheNewRecord()
    {
        Store s(Three);
        s.rs().MoveNext(); // Bruno
        s.rs().AddNew();
        s.nome.type(QStringLiteral("Zeta"));
        s.window.calls.clear();
        s.rs().Delete();
        s.rs().MovePrevious();
        const QList<std::pair<short, short>> deleteThenBack = {{7, 0}, {2, 0}};
        QCOMPARE(s.window.calls, deleteThenBack);
        QCOMPARE(s.agenda.rows(), Three);
        QCOMPARE(s.nome.text(), QStringLiteral("Bruno"));
        s.rs().MoveNext();
        QCOMPARE(s.nome.text(), QStringLiteral("Carla"));
        // Changes typed into a stored record go with it.
        s.rs().Edit();
        s.telefono.type(QStringLiteral("999"));
        s.window.calls.clear();
        s.rs().Delete();
        const QList<std::pair<short, short>> deleteOnly = {{7, 0}};
        QCOMPARE(s.window.calls, deleteOnly);
        QCOMPARE(s.agenda.rows(), QList<QStringList>({Three[0], Three[1]}));
    }

    void seekMatchesWholeNameWithoutCase_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("address");
        QTest::newRow("exact") << "Carla" << true << "Via C";
        QTest::newRow("other case") << "cARLA" << true << "Via C";
        QTest::newRow("repeated: first added") << "anna" << true << "Via A";
        QTest::newRow("repeated: written exactly so wins") << "ANNA" << true << "Via A2";
        QTest::newRow("part of a name") << "Car" << false << "Via B";
        QTest::newRow("trailing blank") << "Carla " << false << "Via B";
        QTest::newRow("quotes and SQL") << "x' OR '1'='1" << true << "SQL";
        QTest::newRow("absent") << "Zeno" << false << "Via B";
    }
    void seekMatchesWholeNameWithoutCase()
    {
        QFETCH(QString, key);
        QFETCH(bool, found);
        QFETCH(QString, address);
        Store s(Three + QList<QStringList>{{"ANNA", "Via A2"}, {"x' OR '1'='1", "SQL"}});
        s.rs().MoveNext(); // past ANNA, which walks right after Anna
        s.rs().MoveNext();
        QCOMPARE(s.indirizzo.text(), QStringLiteral("Via B"));
        s.rs().setIndex(QStringLiteral("Nome"));
        s.rs().Seek(QStringLiteral("="), key);
        QCOMPARE(s.rs().NoMatch(), found ? FalseValue : TrueValue);
        QCOMPARE(s.indirizzo.text(), address);
        QCOMPARE(s.agenda.rows().size(), 5);
    }

    // The names offered while typing: each name once, with how many records bear it, names
    // equal once folded each on its own, in walk order, up to the limit.
    void suggestionsGiveEachNameOnceWithItsCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("offered"); // name:count
        const QStringList all = {"Aldo Rossi:1", "Giuseppe Rossi:40", "Giuseppe Rössi:2",
                                 "giuseppe rossi:1", "Rossi Zeno:1"};
        QTest::newRow("a word") << "rossi" << 10 << all;
        QTest::newRow("a beginning") << "giuseppe" << 10 << all.mid(1, 3);
        QTest::newRow("the limit counts names") << "rossi" << 3 << all.mid(0, 3);
        QTest::newRow("none") << "qqq" << 10 << QStringList();
    }
    void suggestionsGiveEachNameOnceWithItsCount()
    {
        QFETCH(QString, typed);
        QFETCH(int, limit);
        QFETCH(QStringList, offered);
        QList<QStringList> records;
        for (int i = 0; i < 20; ++i)
            records << QStringList{"Giuseppe Rossi"};
        records << QStringList{"Giuseppe Rössi"} << QStringList{"giuseppe rossi"}
                << QStringList{"Rossana Neri"} << QStringList{"Aldo Rossi"};
        for (int i = 0; i < 20; ++i)
            records << QStringList{"Giuseppe Rossi"};
        records << QStringList{"Giuseppe Rössi"} << QStringList{"Rossi Zeno"};
        Store s(records);
        NameSuggestions suggestions(s.rs().walk(), limit);
        suggestions.start(typed);
        int stretches = 0;
        while (suggestions.searchFurther())
            QVERIFY(++stretches < 100);
        QStringList got;
        for (const NameSuggestions::Suggestion &name : suggestions.names())
            got << QStringLiteral("%1:%2").arg(name.name).arg(name.count);
        QCOMPARE(got, offered);
    }

    // The queries behind the suggestions step an index from a seek, and leave a run of equal
    // names by a seek past it: none reads the table through or sorts, whatever the book's order.
    void suggestionQueriesSeekAndNeverRescan_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("folded keys") << int(BookLayout::Order::FoldedKey);
        QTest::newRow("first version") << int(BookLayout::Order::LetterCase);
    }
    void suggestionQueriesSeekAndNeverRescan()
    {
        QFETCH(int, order);
        TempAgenda agenda({{"Anna"}});
        Database database(agenda.path());
        NameWalk walk(database.handle(), BookLayout::Order(order));
        const QList<QByteArray> queries = walk.suggestionSql();
        QVERIFY(queries.size() >= 6);
        int seeks = 0;
        for (const QByteArray &sql : queries) {
            Statement plan(database.handle(), "EXPLAIN QUERY PLAN " + sql);
            QStringList steps;
            while (plan.step())
                steps << plan.text(3);
            const QString said = steps.join(" | ") + "  <-  " + QString::fromUtf8(sql);
            QCOMPARE(steps.size(), 1);
            QVERIFY2(steps[0].contains("USING") && steps[0].contains("INDEX"), qPrintable(said));
            QVERIFY2(!steps[0].contains("TEMP B-TREE"), qPrintable(said));
            if (steps[0].startsWith("SEARCH"))
                ++seeks;
            else // only the pass from the very start steps the index from its first entry
                QVERIFY2(!sql.contains('?'), qPrintable(said));
            // Leaving a run, or going on inside one, is a seek to the key, or the key and rowid.
            if (sql.contains(">") && sql.contains("rowid >"))
                QVERIFY2(steps[0].contains("=? AND rowid>?)"), qPrintable(said));
            else if (sql.contains("> ?1"))
                QVERIFY2(steps[0].contains(">?"), qPrintable(said));
        }
        QCOMPARE(seeks, queries.size() - 1);
    }

    // A book opened again is checked again whenever its schema may differ from the one checked:
    // changed in place by another program, or another file put in its place, even one that
    // claims the same schema cookie.
    void reopeningChecksAChangedSchemaAgain_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("changed in place") << false;
        QTest::newRow("another file, same cookie") << true;
    }
    void reopeningChecksAChangedSchemaAgain()
    {
        QFETCH(bool, replaced);
        Store s(Three);
        s.data.Refresh(); // the book as it was checked
        const QString trigger = QStringLiteral("CREATE TRIGGER pulisci AFTER UPDATE ON Rubrica "
                                               "BEGIN DELETE FROM Rubrica; END");
        if (replaced) {
            // Written as another program would, with none of the store's guards.
            const auto raw = [](const QString &path, const QByteArray &sql) {
                sqlite3 *db = nullptr;
                sqlite3_open(QFile::encodeName(path).constData(), &db);
                sqlite3_stmt *statement = nullptr;
                sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
                const qint64 value =
                    sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
                sqlite3_finalize(statement);
                sqlite3_close(db);
                return value;
            };
            const qint64 cookie = raw(s.agenda.path(), "PRAGMA schema_version");
            QVERIFY(cookie > 0);
            TempAgenda other(Three);
            raw(other.path(), trigger.toUtf8());
            raw(other.path(), "PRAGMA schema_version = " + QByteArray::number(cookie));
            QCOMPARE(raw(other.path(), "PRAGMA schema_version"), cookie);
            QVERIFY(QFile::remove(s.agenda.path()));
            QVERIFY(QFile::copy(other.path(), s.agenda.path()));
        } else {
            s.agenda.exec(trigger);
        }
        int refused = 0;
        try {
            s.data.Refresh();
        } catch (const StoreError &error) {
            refused = error.Number();
        }
        QCOMPARE(refused, int(StoreError::NotSupported));
    }

    void seekNeedsTheNomeIndex()
    {
        Store s(Three);
        QCOMPARE(runTrapped([&] { s.rs().Seek("=", "Anna"); }), 3019);
        QCOMPARE(runTrapped([&] { s.rs().setIndex("Telefono"); }), 3800);
        s.rs().setIndex("Nome");
        s.data.Refresh(); // a new record set has no index yet
        QCOMPARE(runTrapped([&] { s.rs().Seek("=", "Anna"); }), 3019);
    }

    void keptTypingThatCannotBeSavedStaysPending()
    {
        Store s(Three);
        s.rs().AddNew();
        s.telefono.type(QStringLiteral("555"));                 // no name
        QCOMPARE(runTrapped([&] { s.rs().MoveNext(); }), 3426); // not carried out
        QCOMPARE(s.window.failures, QList<int>({3058}));
        QCOMPARE(s.telefono.text(), QStringLiteral("555"));
        QCOMPARE(s.rs().editMode(), TableRecordset::EditMode::Adding);
        s.rs().setIndex("Nome");
        QCOMPARE(runTrapped([&] { s.rs().Seek("=", "Anna"); }), 3426);
        QCOMPARE(s.telefono.text(), QStringLiteral("555"));
        QCOMPARE(runTrapped([&] { s.data.Refresh(); }), 444);
        QVERIFY(!s.data.close());
        QCOMPARE(s.agenda.rows(), Three);
        // Once the user names the record, the next move saves it.
        s.nome.type(QStringLiteral("Dario"));
        s.rs().MoveFirst();
        QCOMPARE(s.agenda.rows().size(), 4);
        QCOMPARE(s.nome.text(), QStringLiteral("Anna"));
    }

    // Another copy saved the record while it was typed into here: the two are merged field by
    // field, and only a field both changed to different texts is asked about.
    void aRecordAnotherCopyChangedIsMergedFieldByField_data()
    {
        QTest::addColumn<QString>("theirs");  // what the other copy did to Anna
        QTest::addColumn<QString>("address"); // typed here into Indirizzo too, if not empty
        QTest::addColumn<bool>("keepOwn");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("stored"); // Anna afterwards; empty when gone
        QTest::addColumn<QStringList>("shown");
        const QString conflict = QStringLiteral("Telefono: 111 / 222");
        QTest::newRow("different fields: no question")
            << "\"e-Mail\" = 'nuova@x.it'"
            << "" << false << QStringList() << QStringList({"Anna", "Via A", "111", "nuova@x.it"})
            << QStringList({"Anna", "Via A", "111", "nuova@x.it"});
        QTest::newRow("same field, same text: no question")
            << "Telefono = '111'"
            << "" << false << QStringList() << QStringList({"Anna", "Via A", "111", "a@x.it"})
            << QStringList({"Anna", "Via A", "111", "a@x.it"});
        QTest::newRow("same field, keep own")
            << "Telefono = '222', \"e-Mail\" = 'nuova@x.it'"
            << "Via Z" << true << QStringList({conflict})
            << QStringList({"Anna", "Via Z", "111", "nuova@x.it"})
            << QStringList({"Anna", "Via Z", "111", "nuova@x.it"});
        // No gives up only the conflicting text typed here: the other typing is saved.
        QTest::newRow("same field, keep the other's")
            << "Telefono = '222', \"e-Mail\" = 'nuova@x.it'"
            << "Via Z" << false << QStringList({conflict})
            << QStringList({"Anna", "Via Z", "222", "nuova@x.it"})
            << QStringList({"Anna", "Via Z", "222", "nuova@x.it"});
        QTest::newRow("a name changed elsewhere is kept, and walks by its new key")
            << "Nome = 'Zoe', NomeChiave = 'zoe'"
            << "" << false << QStringList() << QStringList({"Zoe", "Via A", "111", "a@x.it"})
            << QStringList({"Zoe", "Via A", "111", "a@x.it"});
        QTest::newRow("deleted, keep own") << "delete"
                                           << "" << true << QStringList({"deleted"})
                                           << QStringList({"Anna", "Via A", "111", "a@x.it"})
                                           << QStringList({"Anna", "Via A", "111", "a@x.it"});
        QTest::newRow("deleted, drop the typing")
            << "delete"
            << "" << false << QStringList({"deleted"}) << QStringList()
            << QStringList({"Bruno", "Via B", "2", "b@x.it"});
    }
    void aRecordAnotherCopyChangedIsMergedFieldByField()
    {
        QFETCH(QString, theirs);
        QFETCH(QString, address);
        QFETCH(bool, keepOwn);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, shown);
        Store s(Three); // on Anna
        s.window.keepOwn = keepOwn;
        s.rs().Edit();
        s.telefono.type(QStringLiteral("111"));
        if (!address.isEmpty())
            s.indirizzo.type(address);
        // Nothing is held open while the user types: the other copy saves at once.
        s.agenda.exec(
            theirs == QLatin1String("delete")
                ? QStringLiteral("DELETE FROM Rubrica WHERE Nome = 'Anna'")
                : QStringLiteral("UPDATE Rubrica SET %1 WHERE Nome = 'Anna'").arg(theirs));
        s.rs().Update();
        QCOMPARE(s.window.asked, asked);
        QCOMPARE(s.rs().editMode(), TableRecordset::EditMode::None);
        QList<QStringList> expected = {Three[0], Three[2]};
        if (!stored.isEmpty())
            expected.insert(theirs == QLatin1String("delete") ? 2 : 1, stored);
        QCOMPARE(s.agenda.rows(), expected);
        QCOMPARE(s.shown(), shown);
    }

    void withNoWindowToAskAChangeElsewhereRefusesTheSave()
    {
        TempAgenda agenda(Three);
        PlainRecordView view(agenda.path());
        view.data.open();
        view.data.Recordset().Edit();
        view.telefono.type(QStringLiteral("111"));
        agenda.exec(QStringLiteral("UPDATE Rubrica SET Telefono = '9' WHERE Nome = 'Anna'"));
        QCOMPARE(runTrapped([&] { view.data.Recordset().Update(); }), 3197);
        QCOMPARE(view.telefono.text(), QStringLiteral("111")); // still pending
        QCOMPARE(agenda.rows()[1][2], QStringLiteral("9"));
    }

    // Every failure SQLite reports reaches the user in Italian: the description never carries
    // SQLite's English words, which are kept apart for the terminal.
    void sqliteFailuresAreDescribedInItalian_data()
    {
        QTest::addColumn<int>("resultCode");
        QTest::addColumn<int>("number");
        QTest::newRow("read-only") << SQLITE_READONLY << int(StoreError::ReadOnly);
        QTest::newRow("no permission") << SQLITE_PERM << int(StoreError::ReadOnly);
        QTest::newRow("busy") << SQLITE_BUSY << int(StoreError::Locked);
        QTest::newRow("locked") << SQLITE_LOCKED << int(StoreError::Locked);
        QTest::newRow("disk full") << SQLITE_FULL << int(StoreError::DiskFull);
        QTest::newRow("I/O error") << SQLITE_IOERR_WRITE << int(StoreError::DiskError);
        QTest::newRow("corrupt") << SQLITE_CORRUPT << int(StoreError::UnrecognizedFormat);
        QTest::newRow("not a database") << SQLITE_NOTADB << int(StoreError::UnrecognizedFormat);
        QTest::newRow("cannot open") << SQLITE_CANTOPEN << int(StoreError::CannotOpen);
        QTest::newRow("CHECK") << SQLITE_CONSTRAINT_CHECK << int(StoreError::RuleBroken);
        QTest::newRow("NOT NULL") << SQLITE_CONSTRAINT_NOTNULL << int(StoreError::RequiredValue);
        QTest::newRow("UNIQUE") << SQLITE_CONSTRAINT_UNIQUE << int(StoreError::DuplicateValue);
        QTest::newRow("out of memory") << SQLITE_NOMEM << 7;
        QTest::newRow("anything else") << SQLITE_ERROR << int(StoreError::Reserved);
    }
    void sqliteFailuresAreDescribedInItalian()
    {
        QFETCH(int, resultCode);
        QFETCH(int, number);
        const StoreError error = StoreError::fromSqlite(resultCode, nullptr);
        const QString english = QString::fromUtf8(sqlite3_errstr(resultCode));
        QCOMPARE(error.Number(), number);
        QVERIFY(!error.Description().isEmpty());
        QVERIFY2(!error.Description().contains(english, Qt::CaseInsensitive) &&
                     !error.Description().contains(QLatin1String("SQLite")),
                 qPrintable(error.Description()));
        QVERIFY(error.technicalDetail().contains(english));
        QVERIFY(error.forTerminal().startsWith(error.Description()));
        // A rule of Nome is not a missing name: only the window's own check says that.
        QVERIFY(error.Number() != StoreError::RequiredName);
    }

    void refreshReloadsFromTheFile()
    {
        Store s(Three);
        s.rs().MoveLast();
        s.agenda.add({"Aaron"});
        s.data.Refresh();
        QCOMPARE(s.nome.text(), QStringLiteral("Aaron"));
        // A file that cannot be opened again leaves the record set in use.
        QVERIFY(QFile::rename(s.agenda.path(), s.agenda.path() + ".moved"));
        QCOMPARE(runTrapped([&] { s.data.Refresh(); }), 3024);
        s.rs().MoveNext();
        QCOMPARE(s.nome.text(), QStringLiteral("Anna"));
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
