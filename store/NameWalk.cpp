// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameWalk.h"

#include "NameKey.h"
#include "Statement.h"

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
        "SELECT rowid, {K}, Nome FROM Rubrica WHERE {K} >= ?1 AND {K} < ?2 "
        "ORDER BY {K}, rowid LIMIT ?3",
        // The scan reads the index alone: names are fetched only for the rows it keeps.
        "SELECT rowid, {K}, NULL FROM Rubrica WHERE {K} IS NOT NULL ORDER BY {K}, rowid LIMIT ?1",
        "SELECT rowid, {K}, NULL FROM Rubrica WHERE {K} >= ?1 AND ({K} > ?1 OR rowid > ?2) "
        "ORDER BY {K}, rowid LIMIT ?3",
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
      byRowid_(db, sql_[7].constData()), prefix_(db, sql_[8].constData()),
      scanFromStart_(db, sql_[9].constData()), scanAfter_(db, sql_[10].constData())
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
    return fetch(*seek_);
}

QList<NameWalk::ScanRow> NameWalk::rowsStartingWith(const QString &typed, int limit)
{
    const QString from = keyOf(typed);
    // Every key that begins with "from" lies before "from" followed by the highest character.
    const QString to = from + QString::fromUcs4(U"\U0010FFFF");
    prefix_->restart().bind(1, from).bind(2, to).bind(3, qint64(limit));
    QList<ScanRow> rows;
    while (prefix_->step())
        rows.append({prefix_->integer(0), prefix_->text(1), prefix_->text(2)});
    prefix_->restart();
    return rows;
}

QList<NameWalk::ScanRow> NameWalk::scan(const std::optional<ScanRow> &after, int limit)
{
    Statement &statement = after ? *scanAfter_ : *scanFromStart_;
    statement.restart();
    if (after)
        statement.bind(1, after->key).bind(2, after->rowid).bind(3, qint64(limit));
    else
        statement.bind(1, qint64(limit));
    QList<ScanRow> rows;
    while (statement.step())
        rows.append({statement.integer(0), statement.text(1), statement.text(2)});
    statement.restart();
    return rows;
}
