// SPDX-License-Identifier: GPL-3.0-or-later
// What the store's requests cost on address books of different sizes, with no screen, and beside
// each the same lookup or write done by one bare prepared SQLite statement: the floor that the
// store's own work (Qt strings, bound boxes, Validate) sits on.
//
//   agenda-bench --agenda=RECORDS:FILE [--agenda=...] [Google Benchmark flags]
//
// The files are written to (records are added, changed and deleted again), so pass copies.
#include "../store/DataControl.h"
#include "../store/NameKey.h"
#include "../store/NameSuggestions.h"
#include "../store/PlainRecordView.h"
#include "../store/StoreError.h"
#include "../store/TableRecordset.h"
#include "../store/TruthValue.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Agenda
{
    std::int64_t records;
    std::string path;
    // Names that are in the book, spread over it, and as many that are not; the same folded,
    // as the bare queries take them.
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> presentKeys;
    std::vector<std::string> absentKeys;
};

constexpr int SampleCount = 512;

// ---------------------------------------------------------------------------------------------
// Bare SQLite.

struct SqliteCloser
{
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

// How a commit reaches the disk: EXTRA, as the store commits, or SQLite's default FULL, which
// leaves the journal's removal unsynced, to show what EXTRA costs a save.
enum class Sync { Extra, Full };

Connection connect(const std::string &path, Sync sync = Sync::Extra)
{
    sqlite3 *db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection owned(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(path + ": " + sqlite3_errmsg(db));
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db,
                 sync == Sync::Extra ? "PRAGMA synchronous = EXTRA" : "PRAGMA synchronous = FULL",
                 nullptr, nullptr, nullptr);
    return owned;
}

class Query
{
public:
    Query(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Query &bind(int index, const std::string &text)
    {
        sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_STATIC);
        return *this;
    }
    Query &bind(int index, std::int64_t value)
    {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // One step and a reset; true when it gave a row, whose key is then kept in `name`/`rowid`
    // when they are given. Every column is read, as a caller showing the record would.
    bool once(std::string *name = nullptr, std::int64_t *rowid = nullptr)
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        const bool row = rc == SQLITE_ROW;
        if (row) {
            const int columns = sqlite3_column_count(stmt_);
            for (int c = 0; c < columns; ++c) {
                const unsigned char *text = sqlite3_column_text(stmt_, c);
                benchmark::DoNotOptimize(text);
            }
            if (name)
                name->assign(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, 1)),
                             std::size_t(sqlite3_column_bytes(stmt_, 1)));
            if (rowid)
                *rowid = sqlite3_column_int64(stmt_, 0);
        }
        sqlite3_reset(stmt_);
        return row;
    }

    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rc == SQLITE_ROW;
    }
    void reset() { sqlite3_reset(stmt_); }
    int columns() const { return sqlite3_column_count(stmt_); }
    std::string_view textOf(int column) const
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return {text ? text : "", std::size_t(sqlite3_column_bytes(stmt_, column))};
    }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// The same lookups the record set makes, through the same index on the folded name.
#define COLUMNS "SELECT rowid, NomeChiave, Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica "
constexpr const char *FirstSql =
    COLUMNS "WHERE NomeChiave IS NOT NULL ORDER BY NomeChiave, rowid LIMIT 1";
constexpr const char *LastSql =
    COLUMNS "WHERE NomeChiave IS NOT NULL ORDER BY NomeChiave DESC, rowid DESC LIMIT 1";
constexpr const char *NextSql =
    COLUMNS "WHERE (NomeChiave, rowid) > (?1, ?2) ORDER BY NomeChiave, rowid LIMIT 1";
constexpr const char *PreviousSql =
    COLUMNS "WHERE (NomeChiave, rowid) < (?1, ?2) ORDER BY NomeChiave DESC, rowid DESC LIMIT 1";
constexpr const char *SeekSql = COLUMNS "WHERE NomeChiave = ?1 ORDER BY NomeChiave, rowid LIMIT 1";
// The distinct keys the names offered while typing are made of: from a seek, stepping the key
// index, and leaving a run of equal keys by a seek past it, as the store does. Those that begin
// with the typed text come with the name of each key's first record.
constexpr const char *PrefixSql = "SELECT NomeChiave, rowid, Nome FROM Rubrica "
                                  "WHERE NomeChiave >= ?1 AND NomeChiave < ?2 "
                                  "ORDER BY NomeChiave, rowid";
constexpr const char *PrefixPastSql = "SELECT NomeChiave, rowid, Nome FROM Rubrica "
                                      "WHERE NomeChiave > ?1 AND NomeChiave < ?2 "
                                      "ORDER BY NomeChiave, rowid";
constexpr const char *StretchSql = "SELECT NomeChiave FROM Rubrica WHERE NomeChiave > ?1 "
                                   "ORDER BY NomeChiave";
constexpr const char *InsertSql = "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\", "
                                  "NomeChiave) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char *UpdateSql = "UPDATE Rubrica SET Indirizzo = ?1 WHERE rowid = ?2";
constexpr const char *DeleteSql = "DELETE FROM Rubrica WHERE rowid = ?1";

void run(sqlite3 *db, Query &query)
{
    query.once();
    if (sqlite3_changes(db) != 1)
        throw std::runtime_error("a write changed no record");
}

const std::string NewName = "Quaranta Ugo";
const std::string NewAddress = "Via Roma 1, 00185 Roma";
const std::string NewPhone = "06 1234567";
const std::string NewMail = "ugo.quaranta@libero.it";
const std::string NewKey = "quaranta ugo";

// An open: the connection, its durable commits, and the first record read. The store's open
// also checks the schema (tables, columns, indexes, triggers) the first time it meets a book in
// a process, and again whenever the schema cookie or the file changes; what it checks at every
// open beyond this floor is what can change under an unchanged schema: that every row has its
// key and UID and the book its identity. The timed opens are of a book already checked, as an
// Aggiorna is; the first open of a book in a process costs about twice as much.
void floorOpen(benchmark::State &state, const Agenda &agenda)
{
    for (auto _ : state) {
        Connection db = connect(agenda.path);
        {
            Query first(db.get(), FirstSql);
            benchmark::DoNotOptimize(first.once());
        }
    }
}

// A walk in one direction, back to its start before it could run off the end.
void floorWalk(benchmark::State &state, const Agenda &agenda, bool forward)
{
    Connection db = connect(agenda.path);
    Query start(db.get(), forward ? FirstSql : LastSql);
    Query step(db.get(), forward ? NextSql : PreviousSql);
    std::string name;
    std::int64_t rowid = 0;
    const std::int64_t length = std::max<std::int64_t>(1, agenda.records / 2);
    start.once(&name, &rowid);
    std::int64_t taken = 0;
    for (auto _ : state) {
        step.bind(1, name).bind(2, rowid);
        benchmark::DoNotOptimize(step.once(&name, &rowid));
        if (++taken == length) {
            state.PauseTiming();
            start.once(&name, &rowid);
            taken = 0;
            state.ResumeTiming();
        }
    }
}

void floorEnd(benchmark::State &state, const Agenda &agenda, const char *sql)
{
    Connection db = connect(agenda.path);
    Query query(db.get(), sql);
    for (auto _ : state)
        benchmark::DoNotOptimize(query.once());
}

void floorSeek(benchmark::State &state, const Agenda &agenda, bool hit)
{
    Connection db = connect(agenda.path);
    Query seek(db.get(), SeekSql);
    const auto &keys = hit ? agenda.presentKeys : agenda.absentKeys;
    std::size_t i = 0;
    for (auto _ : state) {
        seek.bind(1, keys[i++ % keys.size()]);
        if (seek.once() != hit)
            state.SkipWithError("seek found what it should not, or missed");
    }
}

// The record the store's AddNew benchmark types, with its key, as one bare insert.
void addNewRecord(sqlite3 *db, Query &insert)
{
    insert.bind(1, NewName).bind(2, NewAddress).bind(3, NewPhone).bind(4, NewMail).bind(5, NewKey);
    run(db, insert);
}

void floorInsert(benchmark::State &state, const Agenda &agenda, Sync sync)
{
    Connection db = connect(agenda.path, sync);
    Query insert(db.get(), InsertSql);
    Query remove(db.get(), DeleteSql);
    for (auto _ : state) {
        addNewRecord(db.get(), insert);
        state.PauseTiming();
        remove.bind(1, std::int64_t(sqlite3_last_insert_rowid(db.get())));
        run(db.get(), remove);
        state.ResumeTiming();
    }
}

void floorUpdate(benchmark::State &state, const Agenda &agenda, Sync sync)
{
    Connection db = connect(agenda.path, sync);
    Query seek(db.get(), SeekSql);
    Query update(db.get(), UpdateSql);
    std::int64_t rowid = 0;
    std::string name;
    seek.bind(1, agenda.presentKeys[agenda.presentKeys.size() / 2]).once(&name, &rowid);
    const std::string addresses[] = {"Via Garibaldi 3, 20121 Milano",
                                     "Corso Italia 8, 20122 Milano"};
    std::size_t i = 0;
    for (auto _ : state) {
        update.bind(1, addresses[i++ % 2]).bind(2, rowid);
        run(db.get(), update);
    }
}

void floorDelete(benchmark::State &state, const Agenda &agenda)
{
    Connection db = connect(agenda.path);
    Query insert(db.get(), InsertSql);
    Query remove(db.get(), DeleteSql);
    Query previous(db.get(), PreviousSql);
    for (auto _ : state) {
        state.PauseTiming();
        addNewRecord(db.get(), insert);
        const std::int64_t added = sqlite3_last_insert_rowid(db.get());
        state.ResumeTiming();
        remove.bind(1, added);
        run(db.get(), remove);
        previous.bind(1, NewKey).bind(2, added);
        benchmark::DoNotOptimize(previous.once());
    }
}

// ---------------------------------------------------------------------------------------------
// The store, as the window drives it.

// The window's part in Validate: keep what was typed, and stop at a failed save.
class KeepingWindow : public ValidateHandler
{
public:
    void Validate(short &, short &) override {}
    void SaveFailed(const StoreError &error, ValidateAction) override { throw error; }
    bool KeepDeletedRecord() override { return true; }
    bool KeepOwnValues(const QList<FieldMerge::Conflict> &) override { return true; }
};

struct Store : PlainRecordView
{
    explicit Store(const std::string &path) : PlainRecordView(QFile::decodeName(path.c_str()))
    {
        data.setValidateHandler(&window);
        data.open();
        data.Recordset().setIndex(QStringLiteral("Nome"));
    }
    TableRecordset &rs() { return data.Recordset(); }
    // Types a whole new record and saves it, as the window's Aggiungi and Salva do.
    void addRecord()
    {
        rs().AddNew();
        nome.type(QString::fromStdString(NewName));
        indirizzo.type(QString::fromStdString(NewAddress));
        telefono.type(QString::fromStdString(NewPhone));
        email.type(QString::fromStdString(NewMail));
        rs().Update();
    }

    KeepingWindow window;
};

QStringList toQt(const std::vector<std::string> &keys)
{
    QStringList list;
    for (const std::string &key : keys)
        list << QString::fromStdString(key);
    return list;
}

void storeOpen(benchmark::State &state, const Agenda &agenda)
{
    for (auto _ : state) {
        Store store(agenda.path);
        benchmark::DoNotOptimize(store.nome.text().size());
    }
}

void storeWalk(benchmark::State &state, const Agenda &agenda, bool forward)
{
    Store store(agenda.path);
    const std::int64_t length = std::max<std::int64_t>(1, agenda.records / 2);
    forward ? store.rs().MoveFirst() : store.rs().MoveLast();
    std::int64_t taken = 0;
    for (auto _ : state) {
        forward ? store.rs().MoveNext() : store.rs().MovePrevious();
        benchmark::DoNotOptimize(store.nome.text().size());
        if (++taken == length) {
            state.PauseTiming();
            forward ? store.rs().MoveFirst() : store.rs().MoveLast();
            taken = 0;
            state.ResumeTiming();
        }
    }
}

void storeFirst(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    for (auto _ : state) {
        store.rs().MoveFirst();
        benchmark::DoNotOptimize(store.nome.text().size());
    }
}

void storeLast(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    for (auto _ : state) {
        store.rs().MoveLast();
        benchmark::DoNotOptimize(store.nome.text().size());
    }
}

void storeSeek(benchmark::State &state, const Agenda &agenda, bool hit)
{
    Store store(agenda.path);
    const QStringList keys = toQt(hit ? agenda.present : agenda.absent);
    const short expected = hit ? FalseValue : TrueValue;
    qsizetype i = 0;
    for (auto _ : state) {
        store.rs().Seek(QStringLiteral("="), keys[i++ % keys.size()]);
        if (store.rs().NoMatch() != expected)
            state.SkipWithError("seek found what it should not, or missed");
    }
}

void storeAddNew(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    for (auto _ : state) {
        store.addRecord();
        state.PauseTiming();
        store.rs().Delete();
        store.rs().MovePrevious();
        state.ResumeTiming();
    }
}

void storeEdit(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    store.rs().Seek(QStringLiteral("="),
                    QString::fromStdString(agenda.present[agenda.present.size() / 2]));
    const QString addresses[] = {QStringLiteral("Via Garibaldi 3, 20121 Milano"),
                                 QStringLiteral("Corso Italia 8, 20122 Milano")};
    std::size_t i = 0;
    for (auto _ : state) {
        store.rs().Edit();
        store.indirizzo.type(addresses[i++ % 2]);
        store.rs().Update();
    }
}

void storeDelete(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    for (auto _ : state) {
        state.PauseTiming();
        store.addRecord();
        state.ResumeTiming();
        store.rs().Delete();
        store.rs().MovePrevious();
        benchmark::DoNotOptimize(store.nome.text().size());
    }
}

void storeRefresh(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    for (auto _ : state) {
        store.data.Refresh();
        benchmark::DoNotOptimize(store.nome.text().size());
    }
}

// The names offered while a name to find is typed: the first four letters of a name in the
// book, which the index answers at once.
std::string typedStart(const std::string &name)
{
    return QString::fromStdString(name).left(4).toStdString();
}

void storeSuggestStart(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    NameSuggestions suggestions(store.rs().walk());
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &name = agenda.present[i++ % agenda.present.size()];
        benchmark::DoNotOptimize(suggestions.start(QString::fromStdString(typedStart(name))));
    }
}

// Up to maxKeys distinct keys from the statement's rows on (bound already), reading at most
// maxRows rows; a key met more than `repeats` times in a row is left by the second statement,
// bound to it and to `below` when given. Gives whether the keys ran out.
bool distinctKeys(Query &from, Query &past, const std::string *below, int maxKeys, int maxRows,
                  int repeats, std::vector<std::string> &keys)
{
    Query *current = &from;
    int rows = 0;
    int same = 0;
    keys.clear();
    for (;;) {
        if (rows == maxRows) {
            current->reset();
            return false;
        }
        if (!current->step()) {
            current->reset();
            return true;
        }
        ++rows;
        const std::string_view key = current->textOf(0);
        for (int c = 1; c < current->columns(); ++c)
            benchmark::DoNotOptimize(current->textOf(c));
        if (!keys.empty() && key == keys.back()) {
            if (++same < repeats)
                continue;
            current->reset();
            current = &past;
            past.bind(1, keys.back());
            if (below)
                past.bind(2, *below);
            same = 0;
            continue;
        }
        if (int(keys.size()) == maxKeys) {
            current->reset();
            return false;
        }
        keys.emplace_back(key);
        same = 0;
    }
}

void floorSuggestStart(benchmark::State &state, const Agenda &agenda)
{
    Connection db = connect(agenda.path);
    Query prefix(db.get(), PrefixSql);
    Query past(db.get(), PrefixPastSql);
    std::vector<std::string> keys;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &key = agenda.presentKeys[i++ % agenda.presentKeys.size()];
        const std::string from = typedStart(key);
        const std::string to = from + "\xF4\x8F\xBF\xBF";
        prefix.bind(1, from).bind(2, to);
        distinctKeys(prefix, past, &to, 10, -1, 1, keys);
        benchmark::DoNotOptimize(keys.size());
    }
}

// One stretch of the pass for words inside names: the longest the find box waits between two
// key presses, whatever the book's size. A word no name has makes the pass go on to the end.
void storeSuggestStretch(benchmark::State &state, const Agenda &agenda)
{
    Store store(agenda.path);
    NameSuggestions suggestions(store.rs().walk());
    suggestions.start(QStringLiteral("qqq"));
    for (auto _ : state) {
        if (!suggestions.searchFurther()) {
            state.PauseTiming();
            suggestions.start(QStringLiteral("qqq"));
            state.ResumeTiming();
        }
    }
}

void floorSuggestStretch(benchmark::State &state, const Agenda &agenda)
{
    Connection db = connect(agenda.path);
    Query stretch(db.get(), StretchSql);
    Query past(db.get(), StretchSql);
    std::vector<std::string> keys;
    std::string last;
    for (auto _ : state) {
        stretch.bind(1, last);
        // As many index entries as the store reads in one stretch; the next starts past the last
        // key read.
        if (distinctKeys(stretch, past, nullptr, -1, NameSuggestions::StretchRows, 4, keys))
            last.clear();
        else if (!keys.empty())
            last = keys.back();
    }
}

// ---------------------------------------------------------------------------------------------

// Names spread evenly over the book, and for each a name just beside it that is not there.
void sample(Agenda &agenda)
{
    Connection db = connect(agenda.path);
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT count(*), coalesce(max(rowid), 0) FROM Rubrica", -1, &raw,
                       nullptr);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> counting(raw, sqlite3_finalize);
    sqlite3_step(raw);
    const std::int64_t records = sqlite3_column_int64(raw, 0);
    const std::int64_t maxRowid = sqlite3_column_int64(raw, 1);
    if (records != agenda.records)
        throw std::runtime_error(agenda.path + " holds " + std::to_string(records) +
                                 " records, not " + std::to_string(agenda.records));
    Query byRowid(db.get(), "SELECT rowid, Nome FROM Rubrica WHERE rowid >= ?1 ORDER BY rowid "
                            "LIMIT 1");
    Query seek(db.get(), SeekSql);
    auto keyOf = [](const std::string &name) {
        return NameKey::fold(QString::fromStdString(name)).toStdString();
    };
    for (int i = 0; i < SampleCount; ++i) {
        std::string name;
        std::int64_t rowid = 0;
        byRowid.bind(1, 1 + maxRowid * i / SampleCount);
        if (!byRowid.once(&name, &rowid))
            continue;
        agenda.present.push_back(name);
        agenda.presentKeys.push_back(keyOf(name));
        std::string missing = name + " Zeta";
        if (!seek.bind(1, keyOf(missing)).once()) {
            agenda.absent.push_back(missing);
            agenda.absentKeys.push_back(keyOf(missing));
        }
    }
    if (agenda.present.empty() || agenda.absent.empty())
        throw std::runtime_error(agenda.path + ": no names to look for");
}

// A write waits for the disk, so it is timed by the clock on the wall; everything else only
// uses the processor, and is timed by the process's own clock so that other programs running on
// the machine meanwhile do not count.
void add(const std::string &name, const Agenda &agenda,
         void (*body)(benchmark::State &, const Agenda &), bool writes)
{
    auto *registered = benchmark::RegisterBenchmark(
        (name + "/" + std::to_string(agenda.records)).c_str(),
        [body, &agenda](benchmark::State &state) { body(state, agenda); });
    registered->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    if (writes)
        registered->UseRealTime();
}

void registerAll(const std::vector<Agenda> &agendas)
{
    using B = void (*)(benchmark::State &, const Agenda &);
    const std::pair<const char *, B> all[] = {
        {"store/Open", storeOpen},
        {"sqlite/Open", floorOpen},
        {"store/MoveNext", [](benchmark::State &s, const Agenda &a) { storeWalk(s, a, true); }},
        {"sqlite/MoveNext", [](benchmark::State &s, const Agenda &a) { floorWalk(s, a, true); }},
        {"store/MovePrevious",
         [](benchmark::State &s, const Agenda &a) { storeWalk(s, a, false); }},
        {"sqlite/MovePrevious",
         [](benchmark::State &s, const Agenda &a) { floorWalk(s, a, false); }},
        {"store/MoveFirst", storeFirst},
        {"sqlite/MoveFirst",
         [](benchmark::State &s, const Agenda &a) { floorEnd(s, a, FirstSql); }},
        {"store/MoveLast", storeLast},
        {"sqlite/MoveLast", [](benchmark::State &s, const Agenda &a) { floorEnd(s, a, LastSql); }},
        {"store/SeekHit", [](benchmark::State &s, const Agenda &a) { storeSeek(s, a, true); }},
        {"sqlite/SeekHit", [](benchmark::State &s, const Agenda &a) { floorSeek(s, a, true); }},
        {"store/SeekMiss", [](benchmark::State &s, const Agenda &a) { storeSeek(s, a, false); }},
        {"sqlite/SeekMiss", [](benchmark::State &s, const Agenda &a) { floorSeek(s, a, false); }},
        {"store/AddNewUpdate", storeAddNew},
        {"sqlite/AddNewUpdate",
         [](benchmark::State &s, const Agenda &a) { floorInsert(s, a, Sync::Extra); }},
        {"sqlite/AddNewUpdateFull",
         [](benchmark::State &s, const Agenda &a) { floorInsert(s, a, Sync::Full); }},
        {"store/EditUpdate", storeEdit},
        {"sqlite/EditUpdate",
         [](benchmark::State &s, const Agenda &a) { floorUpdate(s, a, Sync::Extra); }},
        {"sqlite/EditUpdateFull",
         [](benchmark::State &s, const Agenda &a) { floorUpdate(s, a, Sync::Full); }},
        {"store/DeleteMovePrevious", storeDelete},
        {"sqlite/DeleteMovePrevious", floorDelete},
        {"store/SuggestStart", storeSuggestStart},
        {"sqlite/SuggestStart", floorSuggestStart},
        {"store/SuggestStretch", storeSuggestStretch},
        {"sqlite/SuggestStretch", floorSuggestStretch},
        // A refresh lets go of the file and opens it again: its floor is an open.
        {"store/Refresh", storeRefresh},
        {"sqlite/Refresh", floorOpen},
    };
    for (const auto &[name, body] : all) {
        const std::string_view op(name);
        const bool writes = op.ends_with("Update") || op.ends_with("UpdateFull") ||
                            op.ends_with("DeleteMovePrevious");
        for (const Agenda &agenda : agendas)
            add(name, agenda, body, writes);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Our own flags go before Google Benchmark sees the rest.
    std::vector<Agenda> agendas;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        constexpr std::string_view flag = "--agenda=";
        if (std::strncmp(arg, flag.data(), flag.size()) == 0) {
            const std::string value(arg + flag.size());
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) {
                std::fprintf(stderr, "agenda-bench: --agenda=RECORDS:FILE, not %s\n", arg);
                return 2;
            }
            agendas.push_back(
                {std::stoll(value.substr(0, colon)), value.substr(colon + 1), {}, {}, {}, {}});
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (agendas.empty()) {
        std::fprintf(stderr, "Uso: agenda-bench --agenda=RECORDS:FILE [...] [--benchmark_...]\n");
        return 2;
    }
    try {
        for (Agenda &agenda : agendas)
            sample(agenda);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "agenda-bench: %s\n", e.what());
        return 1;
    }
    registerAll(agendas);
    int restCount = int(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
