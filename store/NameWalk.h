// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "BookLayout.h"
#include "KeptDetails.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QStringList>
#include <functional>
#include <optional>

class Database;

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

    // A name as written in the book, how many records bear it exactly, and the first of them.
    struct NameCount
    {
        qint64 firstRowid = 0;
        QString nome;
        qint64 count = 0;
    };

    // Distinct keys of the walk, each once, in order; atEnd when the walk has no more.
    struct KeyStretch
    {
        QStringList keys;
        // For keysStartingWith: the first record of each key, its name uncounted (count 0).
        QList<NameCount> firstNames;
        // The last key read, taken or not: where the next stretch starts.
        std::optional<QString> lastRead;
        bool atEnd = false;
    };
    // Up to maxKeys keys that begin with the typed text, as names compare, with their first
    // records' names.
    KeyStretch keysStartingWith(const QString &typed, int maxKeys);
    // A key as the file holds it (UTF-8), for a search that looks at every key.
    using KeyFilter = std::function<bool(QByteArrayView key)>;
    // The keys after the one given (from the start when none) that `wanted` takes, reading at
    // most maxRows entries of the key index, for searches that no index serves.
    KeyStretch keysAfter(const std::optional<QString> &after, int maxRows, const KeyFilter &wanted);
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
                            const std::optional<QString> &below, int maxKeys, int maxRows,
                            int repeatsBeforeSkip, const KeyFilter &wanted);
    bool sameKey(QByteArrayView a, QByteArrayView b) const;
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

// Every record of the book in walk order, for work that reads them all (an export): one
// statement through the name index that yields each record whole, rows without a key (possible
// only in a foreign file) first. Damage to the file costs only what it hides: from the last
// record read, the walk goes on over the name index alone (key and rowid) and reads each record
// by its rowid, skipping and counting one it cannot read; when the index itself is damaged, the
// rows it has not reached yet follow in the table's own order.
class FullWalk
{
public:
    enum class Details { Without, With };
    // In the order the window walks this book as it stands: by the folded names when every
    // row has its key, else by Nome as the first version ordered it. With the details kept
    // beside each record when asked.
    explicit FullWalk(Database &database, Details details = Details::Without);
    // withUid: the book has the UID column; withDetails: and the details in one row a record.
    FullWalk(sqlite3 *db, BookLayout::Order order, bool withUid, bool withDetails = false);
    ~FullWalk();
    FullWalk(const FullWalk &) = delete;
    FullWalk &operator=(const FullWalk &) = delete;

    // How many records the book holds, for a progress bar: 0 when damage hides the count.
    qint64 count();
    // The next record, or none at the end. Throws StoreError for anything but damage.
    std::optional<AddressRecord> next();

    // The UID of the record next() gave last; empty when it has none.
    const QString &uid() const { return uid_; }
    // Its kept details, when the walk was asked for them.
    const QList<KeptProperty> &kept() const { return kept_; }
    // True when they do not read (damage the book's check names): the record comes without.
    bool keptDamaged() const { return detailsDamaged_; }

    // Records the walk reached but could not read.
    qint64 unreadable() const { return unreadable_; }
    // True when the name index itself is damaged.
    bool indexDamaged() const { return indexDamaged_; }
    // True when damage to the table itself stopped the walk before its end.
    bool cutShort() const { return cutShort_; }

private:
    enum class Stage { Whole, KeysOnly, TableOrder, Done };
    std::optional<AddressRecord> nextWhole();
    std::optional<qint64> nextKey();
    std::optional<qint64> nextInTableOrder();
    std::optional<AddressRecord> read(qint64 rowid);
    void takeDetails(Statement &statement);

    QList<QByteArray> sql_;
    LazyStatement whole_;
    LazyStatement firstKey_;
    LazyStatement sameKeyAfter_;
    LazyStatement keyAfter_;
    LazyStatement firstNamedKey_;
    LazyStatement tableAfter_;
    LazyStatement byRowid_;
    LazyStatement count_;
    Stage stage_ = Stage::Whole;
    // The last place reached: none before the first; its key exactly as stored.
    std::shared_ptr<sqlite3_value> key_;
    qint64 rowid_ = 0;
    // Where the table-order walk stands.
    qint64 tableRowid_ = 0;
    qint64 unreadable_ = 0;
    bool indexDamaged_ = false;
    bool cutShort_ = false;
    QString uid_;
    QList<KeptProperty> kept_;
    bool detailsDamaged_ = false;
    std::optional<KeptDetails> inRows_;
};
