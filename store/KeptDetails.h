// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/KeptProperty.h"
#include "InsertBatch.h"
#include "LazyStatement.h"

#include <QList>
#include <QString>

class Database;

// The details kept with the records, in table Dettagli: the vCard properties a contact brought
// beside the four fields, keyed by the record's UID and their place in the card, so a detail
// can never attach to another record (a UID is never given again). Every SQL text about them is
// here; each read or write is an index range on (UID, Posto).
class KeptDetails
{
public:
    explicit KeptDetails(Database &database);

    // Whether the book has the table (books of earlier versions get it on the upgrade).
    bool available() const { return available_; }

    // Whether any record has details: one step of the table.
    bool anyKept() const;
    // The details of one record, in their order.
    QList<KeptProperty> of(const QString &uid);
    // Gives the record these details in place of any it had, inside the caller's transaction.
    void replace(const QString &uid, const QList<KeptProperty> &details);
    // The same for a record whose UID was just made, which no detail can have yet.
    void add(const QString &uid, const QList<KeptProperty> &details);
    // The same for bulk work (an import): the rows wait and are written many at a time, the
    // rest at flush(), which must come before the transaction's commit.
    void queue(const QString &uid, const QList<KeptProperty> &details);
    void flush();
    // Takes the record's details away with it, inside the caller's transaction.
    void remove(const QString &uid);

    // Details whose record is gone (deleted by another program): their UIDs and how many
    // properties each. A pass over the table, for the book's check.
    QList<std::pair<QString, qint64>> orphans() const;
    // Removes them, inside the caller's transaction; how many properties.
    qint64 removeOrphans();

    // Adds the table to a book of an earlier version, inside the caller's transaction.
    static void addTable(sqlite3 *db);

private:
    Database &database_;
    bool available_ = false;
    LazyStatement select_;
    LazyStatement insert_;
    LazyStatement delete_;
    InsertBatch batch_;
};
