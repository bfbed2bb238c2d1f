// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameWalk.h"

#include "BookIdentity.h"
#include "Database.h"
#include "KeptDetails.h"
#include "NameKey.h"
#include "Statement.h"
#include "StoreError.h"

#include <limits>
#include <sqlite3.h>

#include <algorithm>
#include <sqlite3.h>

namespace {

// Every query of the walk, written once with {K} for the key. Rows without a key (a NULL Nome,
// possible only in a foreign file) are left out of the walk rather than stopping it.
QList<QByteArray> walkSql(BookLayout::Order order)
{
    const QByteArray columns = order == BookLayout::Order::FoldedKey
                                   ? "SELECT rowid, NomeChiave, Nome, Indirizzo, Telefono, "
                                     "\"e-Mail\" FROM Rubrica "
                                   : "SELECT rowid, Nome, Nome, Indirizzo, Telefono, "
                                     "\"e-Mail\" FROM Rubrica ";
    const QByteArray forward = " ORDER BY {K}, rowid LIMIT 1";
    const QByteArray backward = " ORDER BY {K} DESC, rowid DESC LIMIT 1";
    QList<QByteArray> sql = {
        columns + "WHERE {K} IS NOT NULL" + forward,
        columns + "WHERE {K} IS NOT NULL" + backward,
        columns + "WHERE {K} = ?1 AND rowid > ?2" + forward,
        columns + "WHERE {K} > ?1" + forward,
        columns + "WHERE {K} = ?1 AND rowid < ?2" + backward,
        columns + "WHERE {K} < ?1" + backward,
        columns + "WHERE {K} = ?1" + forward,
        columns + "WHERE rowid = ?1",
        // The distinct keys, for the names offered while typing: each statement steps the key
        // index alone, and a run of equal names is left by a seek past its key (> ?1), so no
        // entry of the index is read twice.
        "SELECT {K} FROM Rubrica WHERE {K} IS NOT NULL ORDER BY {K}",
        "SELECT {K} FROM Rubrica WHERE {K} > ?1 ORDER BY {K}",
        // The keys that begin with the typed text come with the name of each one's first
        // record, as the list shows them at once.
        "SELECT {K}, rowid, Nome FROM Rubrica WHERE {K} >= ?1 AND {K} < ?2 ORDER BY {K}, rowid",
        "SELECT {K}, rowid, Nome FROM Rubrica WHERE {K} > ?1 AND {K} < ?2 ORDER BY {K}, rowid",
        "SELECT count(*) FROM Rubrica WHERE {K} = ?1",
        // One name exactly as written: the Nome index gives its rows in rowid order.
        "SELECT count(*) FROM Rubrica WHERE Nome = ?1 AND Nome = ?1 COLLATE BINARY",
        "SELECT rowid FROM Rubrica WHERE Nome = ?1 AND Nome = ?1 COLLATE BINARY "
        "ORDER BY rowid LIMIT 1",
        // The rest of a run of equal keys from a place in it: a seek to (key, rowid).
        "SELECT rowid, Nome FROM Rubrica WHERE {K} = ?1 AND rowid > ?2 ORDER BY {K}, rowid",
    };
    for (QByteArray &text : sql)
        text.replace("{K}", NameWalk::keyExpression(order));
    return sql;
}

// Damage to the file's pages, as opposed to a locked or vanished file.
bool isDamage(const StoreError &error)
{
    return error.Number() == StoreError::UnrecognizedFormat ||
           error.Number() == StoreError::DiskError;
}

// The statements of the whole walk. The record's columns are written once, so that one more
// column, or a join, reaches every reader of the walk.
QList<QByteArray> fullWalkSql(BookLayout::Order order, bool withUid, bool withDetails)
{
    // The kept details come in the same statement, by one seek on their UID per record.
    const QByteArray fields =
        QByteArray(withUid ? "Nome, Indirizzo, Telefono, \"e-Mail\", UID, "
                           : "Nome, Indirizzo, Telefono, \"e-Mail\", NULL, ") +
        (withUid && withDetails ? KeptDetails::ValueOfRecordSql : "NULL");
    QList<QByteArray> sql = {
        "SELECT rowid, {K}, " + fields + " FROM Rubrica ORDER BY {K}, rowid",
        // The name index alone: a damaged table page costs only the rows stored on it.
        "SELECT {K}, rowid FROM Rubrica ORDER BY {K}, rowid LIMIT 1",
        "SELECT {K}, rowid FROM Rubrica WHERE {K} IS ?1 AND rowid > ?2 ORDER BY {K}, rowid "
        "LIMIT 1",
        "SELECT {K}, rowid FROM Rubrica WHERE {K} > ?1 ORDER BY {K}, rowid LIMIT 1",
        "SELECT {K}, rowid FROM Rubrica WHERE {K} IS NOT NULL ORDER BY {K}, rowid LIMIT 1",
        // The rows the name index has not given yet, in rowid order, over the table alone.
        "SELECT rowid FROM Rubrica NOT INDEXED WHERE rowid > ?1 AND (?2 = 0 OR "
        "(?3 IS NULL AND {K} IS NOT NULL) OR {K} > ?3 OR ({K} IS ?3 AND rowid > ?4)) "
        "ORDER BY rowid LIMIT 1",
        "SELECT rowid, {K}, " + fields + " FROM Rubrica WHERE rowid = ?1",
        "SELECT count(*) FROM Rubrica",
    };
    for (QByteArray &text : sql)
        text.replace("{K}", NameWalk::keyExpression(order));
    return sql;
}

} // namespace

QByteArray NameWalk::keyExpression(BookLayout::Order order)
{
    return order == BookLayout::Order::FoldedKey ? QByteArray("NomeChiave COLLATE BINARY")
                                                 : QByteArray("Nome COLLATE NOCASE");
}

NameWalk::NameWalk(sqlite3 *db, BookLayout::Order order)
    : order_(order), sql_(walkSql(order)), first_(db, sql_[0].constData()),
      last_(db, sql_[1].constData()), sameNameAfter_(db, sql_[2].constData()),
      nameAfter_(db, sql_[3].constData()), sameNameBefore_(db, sql_[4].constData()),
      nameBefore_(db, sql_[5].constData()), seek_(db, sql_[6].constData()),
      byRowid_(db, sql_[7].constData()), keysFromStart_(db, sql_[8].constData()),
      keysAfter_(db, sql_[9].constData()), keysFrom_(db, sql_[10].constData()),
      keysAfterBelow_(db, sql_[11].constData()), countOfKey_(db, sql_[12].constData()),
      countOfName_(db, sql_[13].constData()), firstOfName_(db, sql_[14].constData()),
      restOfRun_(db, sql_[15].constData())
{
}

QString NameWalk::keyOf(const QString &name) const
{
    return order_ == BookLayout::Order::FoldedKey ? NameKey::fold(name) : name;
}

std::optional<AddressRecord> NameWalk::fetch(Statement &statement)
{
    std::optional<AddressRecord> record;
    if (statement.step()) {
        record.emplace();
        record->rowid = statement.integer(0);
        // The key exactly as the file holds it (type and bytes), so that a step from this
        // record finds its place again even where the text shown differs from what is stored.
        record->walkKey = statement.value(1);
        for (int i = 0; i < AddressRecord::FieldCount; ++i)
            record->fields[i] = statement.text(i + 2);
    }
    statement.restart();
    return record;
}

std::optional<AddressRecord> NameWalk::step(LazyStatement &sameName, LazyStatement &otherName,
                                            const AddressRecord &from)
{
    sameName->restart().bind(1, from.walkKey.get()).bind(2, from.rowid);
    if (std::optional<AddressRecord> record = fetch(*sameName))
        return record;
    otherName->restart().bind(1, from.walkKey.get());
    return fetch(*otherName);
}

std::optional<AddressRecord> NameWalk::first()
{
    return fetch(first_->restart());
}

std::optional<AddressRecord> NameWalk::last()
{
    return fetch(last_->restart());
}

std::optional<AddressRecord> NameWalk::after(const AddressRecord &from)
{
    return step(sameNameAfter_, nameAfter_, from);
}

std::optional<AddressRecord> NameWalk::before(const AddressRecord &from)
{
    return step(sameNameBefore_, nameBefore_, from);
}

std::optional<AddressRecord> NameWalk::byRowid(qint64 rowid)
{
    byRowid_->restart().bind(1, rowid);
    return fetch(*byRowid_);
}

std::optional<AddressRecord> NameWalk::seek(const QString &name)
{
    seek_->restart().bind(1, keyOf(name));
    std::optional<AddressRecord> found = fetch(*seek_);
    if (!found || found->fields[0] == name)
        return found;
    // Among names that compare equal, one written exactly as typed wins ("Bianchi Anna" picked
    // from the list is that record, not an earlier "bianchi anna"); only then the walk's first.
    if (const std::optional<qint64> rowid = firstWithExactName(name)) {
        std::optional<AddressRecord> exact = byRowid(*rowid);
        if (exact && sqlite3_value_type(exact->walkKey.get()) != SQLITE_NULL)
            return exact;
    }
    return found;
}

bool NameWalk::sameKey(QByteArrayView a, QByteArrayView b) const
{
    if (keysAreFolded())
        return a == b;
    // Keys of the first version compare as SQLite's NOCASE: A to Z without case, the rest as is.
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

NameWalk::KeyStretch NameWalk::distinctKeys(Statement &statement, LazyStatement &past,
                                            const std::optional<QString> &below, int maxKeys,
                                            int maxRows, int repeatsBeforeSkip,
                                            const KeyFilter &wanted)
{
    KeyStretch result;
    int rowsRead = 0;
    Statement *current = &statement;
    const bool withFirstNames = statement.columnCount() > 1;
    // The last distinct key read, as the file holds it: keys are compared, and most of them
    // passed over, without being made into strings.
    std::string last;
    bool anyRead = false;
    int repeats = 0;
    for (;;) {
        if (rowsRead == maxRows) {
            result.atEnd = false;
            break;
        }
        if (!current->step()) {
            result.atEnd = true;
            break;
        }
        ++rowsRead;
        const QByteArrayView key = current->utf8(0);
        if (anyRead && sameKey(key, QByteArrayView(last.data(), qsizetype(last.size())))) {
            if (++repeats < repeatsBeforeSkip)
                continue;
            current->restart();
            current = &past->restart();
            current->bind(1, QString::fromUtf8(last.data(), qsizetype(last.size())));
            if (below)
                current->bind(2, *below);
            repeats = 0;
            continue;
        }
        if (result.keys.size() == maxKeys) {
            result.atEnd = false;
            break;
        }
        last.assign(key.data(), std::size_t(key.size()));
        anyRead = true;
        repeats = 0;
        if (wanted && !wanted(key))
            continue;
        result.keys << QString::fromUtf8(key);
        if (withFirstNames)
            result.firstNames.append({current->integer(1), current->text(2), 0});
    }
    if (anyRead)
        result.lastRead = QString::fromUtf8(last.data(), qsizetype(last.size()));
    current->restart();
    statement.restart();
    return result;
}

NameWalk::KeyStretch NameWalk::keysStartingWith(const QString &typed, int maxKeys)
{
    const QString from = keyOf(typed);
    // Every key that begins with "from" lies before "from" followed by the highest character.
    const QString below = from + QString::fromUcs4(U"\U0010FFFF");
    Statement &statement = keysFrom_->restart().bind(1, from).bind(2, below);
    // Each entry read here costs a read of its record too: a second entry of the same key is
    // already cheaper to seek past than a third.
    return distinctKeys(statement, keysAfterBelow_, below, maxKeys, -1, 1, {});
}

NameWalk::KeyStretch NameWalk::keysAfter(const std::optional<QString> &after, int maxRows,
                                         const KeyFilter &wanted)
{
    // After this many entries of one key in a row, the rest of its run is skipped by a seek:
    // a short run is cheaper to step through than to seek past.
    constexpr int RepeatsBeforeSkip = 4;
    Statement &statement =
        after ? keysAfter_->restart().bind(1, *after) : keysFromStart_->restart();
    return distinctKeys(statement, keysAfter_, std::nullopt, -1, maxRows, RepeatsBeforeSkip,
                        wanted);
}

std::optional<AddressRecord> NameWalk::firstOfKey(const QString &key)
{
    seek_->restart().bind(1, key);
    return fetch(*seek_);
}

QList<NameWalk::NameCount> NameWalk::namesOfKey(const QString &key, Counting counting)
{
    QList<NameCount> names;
    const std::optional<AddressRecord> first = firstOfKey(key);
    if (!first)
        return names;
    if (counting == Counting::FirstOnly)
        return {{first->rowid, first->fields[0], 0}};
    countOfKey_->restart().bind(1, key);
    const qint64 total = countOfKey_->step() ? countOfKey_->integer(0) : 0;
    countOfKey_->restart();
    const auto countOf = [this](const QString &nome) {
        countOfName_->restart().bind(1, nome);
        const qint64 count = countOfName_->step() ? countOfName_->integer(0) : 0;
        countOfName_->restart();
        return count;
    };
    names.append({first->rowid, first->fields[0], total == 1 ? 1 : countOf(first->fields[0])});
    qint64 counted = names.first().count;
    if (counted >= total)
        return names;
    // The key covers names written differently ("Bianchi Anna", "bianchi anna"): the run is
    // stepped from its first record only until every one of its records is accounted for.
    restOfRun_->restart().bind(1, first->walkKey.get()).bind(2, first->rowid);
    while (counted < total && restOfRun_->step()) {
        const QString nome = restOfRun_->text(1);
        const bool known = std::any_of(names.cbegin(), names.cend(),
                                       [&](const NameCount &name) { return name.nome == nome; });
        if (known)
            continue;
        names.append({restOfRun_->integer(0), nome, countOf(nome)});
        counted += names.last().count;
    }
    restOfRun_->restart();
    return names;
}

std::optional<qint64> NameWalk::firstWithExactName(const QString &name)
{
    firstOfName_->restart().bind(1, name);
    std::optional<qint64> rowid;
    if (firstOfName_->step())
        rowid = firstOfName_->integer(0);
    firstOfName_->restart();
    return rowid;
}

QList<QByteArray> NameWalk::suggestionSql() const
{
    return sql_.mid(8);
}

FullWalk::FullWalk(sqlite3 *db, BookLayout::Order order, bool withUid, bool withDetails)
    : sql_(fullWalkSql(order, withUid, withDetails)), whole_(db, sql_[0].constData()),
      firstKey_(db, sql_[1].constData()), sameKeyAfter_(db, sql_[2].constData()),
      keyAfter_(db, sql_[3].constData()), firstNamedKey_(db, sql_[4].constData()),
      tableAfter_(db, sql_[5].constData()), byRowid_(db, sql_[6].constData()),
      count_(db, sql_[7].constData()), tableRowid_(std::numeric_limits<qint64>::min())
{
}

FullWalk::FullWalk(Database &database, Details details)
    : FullWalk(database.handle(),
               BookLayout(database).keysComplete() ? BookLayout::Order::FoldedKey
                                                   : BookLayout::Order::LetterCase,
               database.shape().hasColumn(QString::fromLatin1(BookIdentity::UidColumn)),
               details == Details::With && database.shape().hasDetailsTable &&
                   !database.shape().detailsInRows)
{
    // A book whose details could not be brought to one row per record yet (one that cannot be
    // written) has them read record by record.
    if (details == Details::With && database.shape().detailsInRows)
        inRows_.emplace(database);
}

FullWalk::~FullWalk() = default;

qint64 FullWalk::count()
{
    try {
        Statement &count = count_->restart();
        const qint64 rows = count.step() ? count.integer(0) : 0;
        count.restart();
        return rows;
    } catch (const StoreError &error) {
        if (!isDamage(error))
            throw;
        return 0;
    }
}

std::optional<AddressRecord> FullWalk::next()
{
    for (;;) {
        std::optional<qint64> rowid;
        try {
            switch (stage_) {
            case Stage::Whole:
                return nextWhole();
            case Stage::KeysOnly:
                rowid = nextKey();
                break;
            case Stage::TableOrder:
                rowid = nextInTableOrder();
                break;
            case Stage::Done:
                return std::nullopt;
            }
        } catch (const StoreError &error) {
            if (!isDamage(error))
                throw;
            switch (stage_) {
            case Stage::Whole:
                // Whether the index or the table is damaged, the index alone tells.
                stage_ = Stage::KeysOnly;
                break;
            case Stage::KeysOnly:
                stage_ = Stage::TableOrder;
                indexDamaged_ = true;
                break;
            default:
                stage_ = Stage::Done;
                cutShort_ = true;
                break;
            }
            continue;
        }
        if (!rowid) {
            stage_ = Stage::Done;
            return std::nullopt;
        }
        if (std::optional<AddressRecord> record = read(*rowid))
            return record;
        ++unreadable_;
    }
}

std::optional<AddressRecord> FullWalk::nextWhole()
{
    Statement &whole = *whole_;
    if (!whole.step()) {
        stage_ = Stage::Done;
        return std::nullopt;
    }
    AddressRecord record;
    record.rowid = whole.integer(0);
    record.walkKey = whole.value(1);
    for (int i = 0; i < AddressRecord::FieldCount; ++i)
        record.fields[i] = whole.text(i + 2);
    takeDetails(whole);
    key_ = record.walkKey;
    rowid_ = record.rowid;
    return record;
}

std::optional<qint64> FullWalk::nextKey()
{
    auto take = [this](Statement &statement) -> std::optional<qint64> {
        const bool found = statement.step();
        if (found) {
            key_ = statement.value(0);
            rowid_ = statement.integer(1);
        }
        statement.restart();
        return found ? std::optional<qint64>(rowid_) : std::nullopt;
    };
    if (!key_)
        return take(firstKey_->restart());
    sameKeyAfter_->restart().bind(1, key_.get()).bind(2, rowid_);
    if (std::optional<qint64> rowid = take(*sameKeyAfter_))
        return rowid;
    if (sqlite3_value_type(key_.get()) == SQLITE_NULL)
        return take(firstNamedKey_->restart());
    keyAfter_->restart().bind(1, key_.get());
    return take(*keyAfter_);
}

std::optional<qint64> FullWalk::nextInTableOrder()
{
    Statement &after = tableAfter_->restart();
    after.bind(1, tableRowid_).bind(2, qint64(key_ != nullptr));
    if (key_)
        after.bind(3, key_.get()).bind(4, rowid_);
    const bool found = after.step();
    if (found)
        tableRowid_ = after.integer(0);
    after.restart();
    return found ? std::optional<qint64>(tableRowid_) : std::nullopt;
}

std::optional<AddressRecord> FullWalk::read(qint64 rowid)
{
    try {
        Statement &byRowid = byRowid_->restart().bind(1, rowid);
        std::optional<AddressRecord> record;
        if (byRowid.step()) {
            record.emplace();
            record->rowid = rowid;
            record->walkKey = byRowid.value(1);
            for (int i = 0; i < AddressRecord::FieldCount; ++i)
                record->fields[i] = byRowid.text(i + 2);
            takeDetails(byRowid);
        }
        byRowid.restart();
        return record;
    } catch (const StoreError &error) {
        if (!isDamage(error))
            throw;
        return std::nullopt;
    }
}

void FullWalk::takeDetails(Statement &statement)
{
    uid_ = statement.text(AddressRecord::FieldCount + 2);
    detailsDamaged_ = false;
    if (inRows_)
        kept_ = inRows_->of(uid_);
    else if (!KeptDetails::decode(statement.utf8(AddressRecord::FieldCount + 3), kept_))
        detailsDamaged_ = true;
}
