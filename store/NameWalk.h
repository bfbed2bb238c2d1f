// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "BookLayout.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QStringList>
#include <optional>

// The walk through the records by name: the order, the keyset steps and the lookups, with the
// SQL of each in one place. Every query states the comparison it means, so the same index
// serves it whatever the file declares, and each costs a few index seeks, whatever the size.
class NameWalk
{
public:
    NameWalk(sqlite3 *db, BookLayout::Order order);

    std::optional<AddressRecord> first();
    std::optional<AddressRecord> last();
    // The record after or before a place in the walk: two index seeks, the nearest record of
    // the same name, else the nearest of another name, so a long run of equal names costs no
    // more than any other step.
    std::optional<AddressRecord> after(const AddressRecord &from);
    std::optional<AddressRecord> before(const AddressRecord &from);
    std::optional<AddressRecord> byRowid(qint64 rowid);
    // The first record, in walk order, whose name equals the given one as names compare.
    std::optional<AddressRecord> seek(const QString &name);

    // A record's place in the walk and its name.
    struct ScanRow
    {
        qint64 rowid = 0;
        QString key;
        QString nome;
    };
    // Up to limit records whose names begin with the typed text, as names compare, in walk
    // order: one index range.
    QList<ScanRow> rowsStartingWith(const QString &typed, int limit);
    // One stretch of a scan through the walk, for searches that no index serves: up to limit
    // records after the place given (or from the start), their names left empty.
    QList<ScanRow> scan(const std::optional<ScanRow> &after, int limit);

    // The form of a name that this walk compares.
    QString keyOf(const QString &name) const;
    // The walk key as SQL: the folded name in its byte order, or, in a book of the first version,
    // Nome without letter case.
    static QByteArray keyExpression(BookLayout::Order order);
    // Whether keys are folded names (else Nome itself, in a book of the first version).
    bool keysAreFolded() const { return order_ == BookLayout::Order::FoldedKey; }

private:
    std::optional<AddressRecord> fetch(Statement &statement);
    std::optional<AddressRecord> step(LazyStatement &sameName, LazyStatement &otherName,
                                      const AddressRecord &from);

    BookLayout::Order order_;
    // The texts of the statements below, built for the book's order; they outlive them.
    QList<QByteArray> sql_;
    LazyStatement first_;
    LazyStatement last_;
    LazyStatement sameNameAfter_;
    LazyStatement nameAfter_;
    LazyStatement sameNameBefore_;
    LazyStatement nameBefore_;
    LazyStatement seek_;
    LazyStatement byRowid_;
    LazyStatement prefix_;
    LazyStatement scanFromStart_;
    LazyStatement scanAfter_;
};
