// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <functional>

class Database;
class Transaction;

// How names are ordered and found in an open book, and bringing a book to the present layout:
// the folded-name key column NomeChiave, its index, and a key for every named row; the book's
// identity and a UID for every row; the kept details in one row per record.
class BookLayout
{
public:
    // Called while many rows get their key: rows done, rows in all.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    enum class Order {
        FoldedKey,  // NomeChiave: no case, no accents, for every letter
        LetterCase, // Nome without case for A to Z only, as books of the first version
    };

    // Reads the layout; changes nothing.
    explicit BookLayout(Database &database);

    // Adds what is missing, in one transaction, so a killed process leaves the book as it was.
    // A book that cannot be changed (read-only, busy) is left as it is and keeps the order it
    // can give; why is in notice(). Given a progress to tell, the work runs on a thread of its
    // own with its own connection, while this thread turns its event loop (BackgroundJob).
    void bringUpToDate(const Progress &progress = {});

    // The same inside the caller's transaction, for work that writes into the book right after
    // (an import) and keeps nothing when it fails; throws StoreError.
    void addMissingWithin();

    Order order() const { return order_; }
    // Whether every named row has its key, with an index on it, as the book stands: the order
    // it gives without being changed.
    bool keysComplete() const { return keyIndexServes_ && !anyRowWithoutKey(); }
    // Whether rows written now carry their key.
    bool hasKeyColumn() const { return hasKeyColumn_; }
    // Whether an index serves the names' order in the file as it is: the key's, or Nome's
    // without letter case. Without one every move and find reads the whole table.
    bool indexServesTheWalk() const;
    // Why the book's order is not the folded one, for the user; empty when it is.
    const QString &notice() const { return notice_; }

    // Named rows that have no key yet.
    qint64 rowsWithoutKey() const;
    // Rows whose key no longer matches their name (another program changed Nome and left the
    // key): a full pass, for the book's check. Each as its rowid and name.
    QList<std::pair<qint64, QString>> staleKeys() const;
    // Gives those rows the key of their name again, in one transaction; how many.
    qint64 repairStaleKeys();

    // The column and index of the key, as created in new books.
    static constexpr const char *KeyColumn = "NomeChiave";

private:
    void readShape();
    bool anyRowWithoutKey() const;
    // Whether the book has its identity and every row its UID, kept unique.
    bool identityComplete() const;
    // Whether every row has its key and UID and the book its identity, all indexed: nothing
    // to add.
    bool upToDate() const;
    // The work of the upgrade, inside the caller's transaction; commits it at the end when
    // given, while the upgrade's page cache still holds what it changed.
    void addMissing(const Progress &progress, Transaction *commitAtEnd);
    // addMissing in a transaction of its own, on another thread and connection to the file.
    void addMissingAside(const Progress &progress);
    // Gives each row, by rowid, the key of the name given; inside the caller's transaction.
    void setKeys(const QList<std::pair<qint64, QString>> &rows);

    Database &database_;
    bool hasKeyColumn_ = false;
    bool keyIndexServes_ = false;
    Order order_ = Order::LetterCase;
    QString notice_;
};
