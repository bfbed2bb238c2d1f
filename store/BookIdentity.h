// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LazyStatement.h"

#include <QString>
#include <QUuid>
#include <optional>

class Database;

// Who the book and each of its records are, for whatever outside the book refers to them (a
// card's UID, its kept details, a server's copy): the book's identity, a random UUID in the
// one-row table Agenda, and each record's UID in the column UID of Rubrica, unique through its
// index. Unlike a rowid, a UID survives VACUUM and is never given to another record. Every SQL
// text about either is here.
class BookIdentity
{
public:
    // The names of the column, its index and the identity's table, as new books have them.
    static constexpr const char *UidColumn = "UID";
    static constexpr const char *UidIndex = "RubricaUID";
    static constexpr const char *IdentityTable = "Agenda";

    explicit BookIdentity(Database &database);

    // The queries of stored() and anyRowWithoutUid(), for a check that asks several things of
    // the book in one statement.
    static constexpr const char *StoredSql = "SELECT Id FROM Agenda ORDER BY rowid LIMIT 1";
    static constexpr const char *MissingUidSql = "SELECT 1 FROM Rubrica WHERE UID IS NULL LIMIT 1";
    // Whether an identity as stored (StoredSql's answer) is one.
    static bool isIdentity(const QString &stored) { return !QUuid::fromString(stored).isNull(); }

    // Whether the book has the UID column, and a unique index that keeps UIDs apart.
    bool hasUidColumn() const { return hasUidColumn_; }
    bool uidsAreUnique() const { return uidIndexServes_; }

    // The book's identity as stored; null when the book has none yet (one of an earlier
    // version, or that could not be written).
    QUuid stored() const;
    // The identity a book that cannot be written stands for: the stored one, else one made
    // from the file's place, stable as long as the book stays there.
    QUuid storedOrFromPlace() const;

    // Adds what is missing but the unique index (the identity, the column), inside the caller's
    // transaction; the rows' UIDs come next, then addUniqueIndex(). Gives the identity the book's
    // cards were exported under before it had the UID column, which the rows get their UIDs from;
    // null when they get new ones.
    QUuid addMissing();
    // The unique index on UID, when the book lacks it: built once every row has its UID, in one
    // sort rather than a row at a time in the random order of the UIDs.
    void addUniqueIndex();
    // Whether some row has no UID yet: one index seek.
    bool anyRowWithoutUid() const;
    qint64 rowsWithoutUid() const;
    // The UID a row without one gets on the upgrade: in a book that already had an identity,
    // the one its cards were exported under (made from the identity and the rowid), so the
    // cards already out there stay the same contact; else a new one.
    static QString uidForUpgrade(const QUuid &earlierIdentity, qint64 rowid);

    // The UID of a row, or nothing when it has none (or the book has no UID column).
    std::optional<QString> uidOf(qint64 rowid);
    // The UID for a record that enters the book: the one it brings when that is usable and no
    // other record has it, else a new one.
    QString uidForNewRecord(const QString &brought);

    // A new UID, as every record written by this program gets: a UUID of version 7, unique
    // and in the order they were made.
    static QString newUid();
    // The UID a card of a row without one is exported under: the book's identity and the row's
    // id, as a UUID of its own.
    static QString uidFromRowid(const QUuid &book, qint64 rowid);
    // A UID from a card, as the book keeps it: "urn:uuid:" and braces taken off a UUID, which
    // is written in lower case; any other text as it is. Empty when it cannot serve (too long,
    // control characters).
    static QString normalised(const QString &uid);

    // Makes the identity of a new book, inside the caller's transaction.
    static void makeFor(sqlite3 *db);

private:
    Database &database_;
    bool hasUidColumn_ = false;
    bool uidIndexServes_ = false;
    LazyStatement byRowid_;
    LazyStatement taken_;
};
