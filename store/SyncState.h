// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"
#include "KeptDetails.h"
#include "LazyStatement.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class Database;

// What the book knows of the one server address book it is synced with: the collection's
// address and the server's sync token, and for each record, by its UID, the card's href and
// ETag, a digest of the four fields as last synced and the card text last synced. Changes are
// found by comparing with this, whoever made them. The tables are made on the first sync; every
// SQL text about them, and about reaching records by UID for the sync, is here. Writes run
// inside the caller's Transaction, so a record and its state change together.
class SyncState
{
public:
    struct Entry
    {
        QString uid;
        QString href;
        QByteArray etag;
        QByteArray digest;
    };
    // A record as the sync sees it: its UID and the four fields.
    struct Record
    {
        qint64 rowid = 0;
        QString uid;
        std::array<QString, AddressRecord::FieldCount> fields;
    };

    // Opens the state of the book; makes its tables when makeTables is set and they are missing
    // (inside the caller's transaction). Throws StoreError when a table of these names has
    // another shape or triggers: it is not ours to use.
    SyncState(Database &database, bool makeTables);

    bool exists() const { return exists_; }

    // The collection the book is synced with, empty before the first sync.
    QString collectionUrl();
    QByteArray syncToken();
    void setCollection(const QString &url, const QByteArray &token);

    // Up to limit entries after the UID given (or from the first), in UID order: one index
    // range.
    QList<Entry> entriesAfter(const std::optional<QString> &uid, int limit);
    std::optional<Entry> entryOf(const QString &uid);
    std::optional<Entry> entryAt(const QString &href);
    QByteArray cardOf(const QString &uid);
    void put(const Entry &entry, const QByteArray &card);
    void forget(const QString &uid);

    // Up to limit records after the UID given, in UID order, through the UID index.
    QList<Record> recordsAfter(const std::optional<QString> &uid, int limit);
    std::optional<Record> recordOf(const QString &uid);
    // How many records have a UID, for a progress bar: one pass over the UID index alone, the
    // one count of the sync that is not a seek.
    qint64 recordCount();
    // A record with this UID changed to these fields, when the file still holds what the sync
    // read (compare-then-write, as the window saves): false, having written nothing, when
    // another copy changed it meanwhile.
    bool changeRecord(const Record &read, const std::array<QString, AddressRecord::FieldCount> &to);
    // The same for a delete, which takes the record's kept details with it.
    bool removeRecord(const Record &read);
    // The details kept beside the records' four fields.
    KeptDetails &details() { return details_; }

    // The names of the tables, for the schema check.
    static constexpr const char *EntriesTable = "Sincronia";
    static constexpr const char *CollectionTable = "SincroniaServer";

private:
    void checkShape();

    Database &database_;
    bool exists_ = false;
    LazyStatement entriesFromStart_;
    LazyStatement entriesAfter_;
    LazyStatement entryByUid_;
    LazyStatement entryByHref_;
    LazyStatement card_;
    LazyStatement put_;
    LazyStatement forget_;
    LazyStatement recordsFromStart_;
    LazyStatement recordsAfter_;
    LazyStatement recordByUid_;
    LazyStatement update_;
    LazyStatement delete_;
    KeptDetails details_;
};
