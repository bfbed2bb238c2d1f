// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/KeptProperty.h"
#include "InsertBatch.h"
#include "LazyStatement.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

class Database;

// The details kept with the records, in table Dettagli: the vCard properties a contact brought
// beside the four fields, all of a record's in one row keyed by its UID, so a detail can never
// attach to another record (a UID is never given again). Every SQL text about them, and their
// encoding, is here; each read or write is one seek on UID.
//
// A row's Righe holds the record's lines in their order, each as: the field it gave its text
// (one digit, KeptProperty::Field), its vCard version (3 or 4), then the field's text and the
// line, each as its length in bytes in decimal, a colon and its UTF-8 bytes. A book is a file
// from elsewhere: a value that does not parse whole is damage, never read past its end.
class KeptDetails
{
public:
    explicit KeptDetails(Database &database);

    // Whether the book has the table (books of earlier versions get it on the upgrade).
    bool available() const { return available_; }

    // Whether any record has details: one step of the table.
    bool anyKept() const;
    // The details of one record, in their order; none when they are damaged (check names them).
    QList<KeptProperty> of(const QString &uid);
    // Gives the record these details in place of any it had, inside the caller's transaction.
    void replace(const QString &uid, const QList<KeptProperty> &details);
    // The same for bulk work (an import) on records that have none yet: the rows wait and are
    // written many at a time, the rest at flush(), which must come before the commit.
    void queue(const QString &uid, const QList<KeptProperty> &details);
    void flush();
    // Takes the record's details away with it, inside the caller's transaction.
    void remove(const QString &uid);

    // Details whose record is gone (deleted by another program): their UIDs and how many
    // properties each. A pass over the table, for the book's check.
    QList<std::pair<QString, qint64>> orphans() const;
    // Removes them, inside the caller's transaction; how many properties.
    qint64 removeOrphans();
    // The UIDs whose details do not read (a value another program wrote): a pass over the table.
    QStringList damaged() const;
    // Removes those, inside the caller's transaction; their records keep their four fields.
    qint64 removeDamaged();

    // The encoding of a record's lines, and its reading: false, with nothing given, for a value
    // that is not one whole.
    static QByteArray encode(const QList<KeptProperty> &details);
    static bool decode(QByteArrayView value, QList<KeptProperty> &details);
    // A record's encoded details as an SQL expression, for a statement over Rubrica.
    static const char *const ValueOfRecordSql;

    // Adds the table to a book of an earlier version, inside the caller's transaction.
    static void addTable(sqlite3 *db);
    // Brings the table of one row per line to one row per record, every line in its order,
    // inside the caller's transaction.
    static void upgradeTable(sqlite3 *db);

private:
    Database &database_;
    bool available_ = false;
    // The table still has a row per line (a book that could not be upgraded): read only.
    bool inRows_ = false;
    LazyStatement select_;
    LazyStatement selectRows_;
    LazyStatement delete_;
    InsertBatch batch_;
};
