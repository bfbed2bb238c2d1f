// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CardFields.h"
#include "CardServer.h"
#include "SyncDecision.h"

#include "../store/SyncState.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

class Database;

// One two-way sync of the book with one collection: the server's changes are listed, each
// contact is decided from the book now, the state and the server now, and each decision is
// carried out and recorded at once, the record and its state in one transaction. A run that
// stops half-way (a fault, a kill) leaves what it did recorded, and the next run takes up the
// rest without duplicates: the server's sync token is kept only when the run ends.
class SyncJob
{
public:
    SyncJob(Database &db, CardServer &server, QString collectionUrl);

    // Throws SyncError or StoreError on a fault; what was done until then stays done.
    void run();

    // Called as contacts are done: done, in all (the book's records and the new cards).
    std::function<void(qint64, qint64)> progress;

    struct Counts
    {
        qint64 uploaded = 0;
        qint64 downloaded = 0;
        qint64 deletedHere = 0;
        qint64 deletedThere = 0;
        qint64 merged = 0;
    };
    const Counts &counts() const { return counts_; }
    // What needs the user's attention, one line each, naming the contact or the card.
    const QStringList &attention() const { return attention_; }

private:
    using Record = SyncState::Record;
    using Entry = SyncState::Entry;

    void listServer();
    void fetchNewCards(const QStringList &hrefs);
    void walk();
    void handle(const std::optional<Record> &record, const std::optional<Entry> &entry);
    void carryOut(SyncDecision::Action action, const std::optional<Record> &record,
                  const std::optional<Entry> &entry, std::optional<CardServer::Card> card);

    std::optional<CardServer::Card> fetchOne(const QString &href);
    // The card's fields, or nothing when the card cannot be taken (named for the user).
    std::optional<CardFields> readCard(const CardServer::Card &card);
    void uploadNew(const Record &record, const std::optional<Entry> &entry);
    void uploadChange(const Record &record, const Entry &entry);
    // The card of a record the server has none of: as the vCard export writes it.
    QByteArray newCard(const Record &record);
    // Before the run's first write to the server.
    void aboutToWrite();
    // The new records waiting to go up together.
    void uploadQueued();
    void download(const std::optional<Record> &record, const QString &uid,
                  const CardServer::Card &card);
    void deleteHere(const Record &record);
    void deleteThere(const Record *record, const Entry &entry);
    void merge(const Record &record, const std::optional<Entry> &entry, CardServer::Card card);
    // After a PUT: the ETag the server gave, else the card read back, whose text is then what
    // the server keeps (it may have rewritten it).
    CardServer::Card written(const QString &href, const QByteArray &card,
                             const CardServer::Written &answer);
    void record(const QString &uid, const CardServer::Card &card, const CardFields &fields);
    void changedMeanwhile(const QString &name);

    Database &db_;
    CardServer &server_;
    QString url_;
    // Made inside the first transaction of the run, with its tables.
    std::optional<SyncState> state_;
    CardServer::Changes changes_;
    // Cards changed on the server since the last sync, by the UID the state knows them by.
    QHash<QString, CardServer::Card> changedByUid_;
    QSet<QString> removedUids_;
    // Cards new to this book, by their UID; those without one, or with one the book already
    // uses for another card, apart.
    QHash<QString, CardServer::Card> newByUid_;
    QList<CardServer::Card> newWithoutUid_;
    Counts counts_;
    QStringList attention_;
    QList<Record> queued_;
    bool wroteToServer_ = false;
    qint64 done_ = 0;
    qint64 total_ = 0;
};
