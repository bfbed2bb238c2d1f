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
    // The first record, in walk order, whose name is written exactly as the given one, else the
    // first whose name equals it as names compare.
    std::optional<AddressRecord> seek(const QString &name);

    // Distinct keys of the walk, each once, in order; atEnd when the walk has no more.
    struct KeyStretch
    {
        QStringList keys;
        bool atEnd = false;
    };
    // Up to maxKeys keys that begin with the typed text, as names compare.
    KeyStretch keysStartingWith(const QString &typed, int maxKeys);
    // Up to maxKeys keys after the one given (from the start when none), reading at most
    // maxRows entries of the key index, for searches that no index serves.
    KeyStretch keysAfter(const std::optional<QString> &after, int maxKeys, int maxRows);

    // A name as written in the book, how many records bear it exactly, and the first of them.
    struct NameCount
    {
        qint64 firstRowid = 0;
        QString nome;
        qint64 count = 0;
    };
    // The names that share one key, in walk order of their first records, with their counts;
    // or, for FirstOnly, the name of the key's first record alone (one seek), count 0.
    enum class Counting { FirstOnly, All };
    QList<NameCount> namesOfKey(const QString &key, Counting counting);
    // The queries behind the two above, for a check of their plans.
    QList<QByteArray> suggestionSql() const;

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
    KeyStretch distinctKeys(Statement &statement, LazyStatement &past,
                            const std::optional<QString> &below, int maxKeys, int maxRows);
    bool sameKey(const QString &a, const QString &b) const;
    std::optional<AddressRecord> firstOfKey(const QString &key);
    std::optional<qint64> firstWithExactName(const QString &name);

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
    LazyStatement keysFromStart_;
    LazyStatement keysAfter_;
    LazyStatement keysFrom_;
    LazyStatement keysAfterBelow_;
    LazyStatement countOfKey_;
    LazyStatement countOfName_;
    LazyStatement firstOfName_;
    LazyStatement restOfRun_;
};
