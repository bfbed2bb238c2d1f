// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncJob.h"

#include "../formats/VCardEdit.h"
#include "../store/AddressRecord.h"
#include "../store/BookIdentity.h"
#include "../store/BookLayout.h"
#include "../store/Database.h"
#include "../store/KeptDetails.h"
#include "../store/NameKey.h"
#include "../store/RecordInsert.h"
#include "../store/StoreError.h"
#include "../store/Transaction.h"

namespace {

using SyncDecision::Action;

// Cards asked of the server at once, and records and entries read from the book at once.
constexpr int FetchBatch = 100;
// New records sent side by side, and recorded in one transaction.
constexpr int UploadBatch = 32;
constexpr int WalkBatch = 256;
// A card changed again while we wrote it is merged again, this many times at most.
constexpr int MergeAttempts = 3;

// One side of the walk in UID order: a batch in hand, the next read after its last UID, so
// rows added or removed meanwhile never make the walk lose its place.
template <typename Row> struct Batched
{
    explicit Batched(std::function<QList<Row>(const std::optional<QString> &)> reader)
        : read(std::move(reader))
    {
    }

    std::function<QList<Row>(const std::optional<QString> &)> read;
    QList<Row> rows;
    qsizetype at = 0;
    std::optional<QString> after;
    bool done = false;

    const Row *current()
    {
        if (at == rows.size() && !done) {
            rows = read(after);
            at = 0;
            done = rows.isEmpty();
            if (!done)
                after = rows.last().uid;
        }
        return at < rows.size() ? &rows[at] : nullptr;
    }
    void next() { ++at; }
};

const char *const FieldNames[] = {"Nome", "Indirizzo", "Telefono", "e-Mail"};

CardFields fieldsOf(const SyncState::Record &record)
{
    return CardFields{record.fields};
}

// The card to send: the last one synced with only the changed fields' properties replaced,
// so whatever else the server's card holds goes back as it was. The details the book keeps
// beside the four fields (other phones, notes, photos) are in `base` already: a record went up
// with them the first time, and a card came down as the record's details.
QByteArray patched(const QByteArray &base, const CardFields &was, const CardFields &now)
{
    VCardEdit edit(base);
    for (int i = 0; i < 4; ++i) {
        if (was.values[i] != now.values[i])
            edit.setField(VCardEdit::Field(i), was.values[i], now.values[i]);
    }
    return edit.text();
}

} // namespace

SyncJob::SyncJob(Database &db, CardServer &server, QString collectionUrl)
    : db_(db), server_(server), url_(std::move(collectionUrl))
{
}

void SyncJob::run()
{
    BookLayout layout(db_);
    layout.bringUpToDate();
    if (!layout.notice().isEmpty() || !BookIdentity(db_).uidsAreUnique())
        throw SyncError(QStringLiteral("l'agenda non si può aggiornare per la sincronizzazione: %1")
                            .arg(layout.notice()));
    {
        Transaction transaction(db_.handle());
        state_.emplace(db_, true);
        const QString syncedWith = state_->collectionUrl();
        // Another collection's state would read as every card deleted there.
        if (!syncedWith.isEmpty() && syncedWith != url_)
            throw SyncError(QStringLiteral("l'agenda è sincronizzata con %1, non con %2: per "
                                           "cambiare rubrica sul server, sincronizzare una "
                                           "copia dell'agenda.")
                                .arg(syncedWith, url_));
        if (syncedWith.isEmpty())
            state_->setCollection(url_, {});
        transaction.commit();
    }
    listServer();
    walk();
    // Every change the token covers is now done: the next run asks only for later ones. But a
    // token from before this run's own writes cannot name the removal of a card written after
    // it (servers list the difference between two versions), so after writes the next run
    // reads the whole listing once: ETags only, no card.
    Transaction transaction(db_.handle());
    state_->setCollection(url_, wroteToServer_ ? QByteArray() : changes_.token);
    transaction.commit();
}

void SyncJob::listServer()
{
    changes_ = server_.changesSince(state_->syncToken());
    QHash<QString, QByteArray> unknown = changes_.etags;
    QStringList changedHrefs;
    QHash<QString, QString> uidOfHref;
    if (changes_.complete) {
        // Every card is listed: what the state knows and the listing lacks was deleted there.
        std::optional<QString> after;
        for (QList<Entry> entries; !(entries = state_->entriesAfter(after, WalkBatch)).isEmpty();
             after = entries.last().uid) {
            for (const Entry &entry : entries) {
                const auto listed = unknown.constFind(entry.href);
                if (listed == unknown.cend()) {
                    removedUids_.insert(entry.uid);
                    continue;
                }
                if (*listed != entry.etag) {
                    changedHrefs << entry.href;
                    uidOfHref.insert(entry.href, entry.uid);
                }
                unknown.erase(listed);
            }
        }
    } else {
        for (const QString &href : changes_.removed) {
            if (const std::optional<Entry> entry = state_->entryAt(href))
                removedUids_.insert(entry->uid);
        }
        for (auto it = changes_.etags.cbegin(); it != changes_.etags.cend(); ++it) {
            const std::optional<Entry> entry = state_->entryAt(it.key());
            if (!entry)
                continue;
            unknown.remove(it.key());
            if (entry->etag != it.value()) {
                changedHrefs << it.key();
                uidOfHref.insert(it.key(), entry->uid);
            }
        }
    }
    for (qsizetype from = 0; from < changedHrefs.size(); from += FetchBatch) {
        for (CardServer::Card &card : server_.fetch(changedHrefs.mid(from, FetchBatch)))
            changedByUid_.insert(uidOfHref.value(card.href), card);
    }
    // A card listed as changed and gone before it could be read was deleted there.
    for (auto it = uidOfHref.cbegin(); it != uidOfHref.cend(); ++it) {
        if (!changedByUid_.contains(it.value()))
            removedUids_.insert(it.value());
    }
    fetchNewCards(unknown.keys());
}

void SyncJob::fetchNewCards(const QStringList &hrefs)
{
    for (qsizetype from = 0; from < hrefs.size(); from += FetchBatch) {
        for (CardServer::Card &card : server_.fetch(hrefs.mid(from, FetchBatch))) {
            QString uid;
            if (!CardFields::fromCard(card.text, &uid, nullptr)) {
                readCard(card); // named for the user, left on the server as it is
                continue;
            }
            uid = BookIdentity::normalised(uid);
            // A UID the state already gives another card is a second card of one contact.
            if (uid.isEmpty() || newByUid_.contains(uid) || state_->entryOf(uid))
                newWithoutUid_.append(card);
            else
                newByUid_.insert(uid, card);
        }
    }
    total_ = newByUid_.size() + newWithoutUid_.size() + (progress ? state_->recordCount() : 0);
}

void SyncJob::walk()
{
    // The book and the state side by side in UID order, a batch of each at a time: every
    // record and every entry is met once, whatever the size of the book.
    Batched<Record> records([this](const std::optional<QString> &after) {
        return state_->recordsAfter(after, WalkBatch);
    });
    Batched<Entry> entries([this](const std::optional<QString> &after) {
        return state_->entriesAfter(after, WalkBatch);
    });
    for (;;) {
        const Record *record = records.current();
        const Entry *entry = entries.current();
        if (!record && !entry)
            break;
        if (record && entry && record->uid == entry->uid) {
            handle(*record, *entry);
            records.next();
            entries.next();
        } else if (record && (!entry || record->uid < entry->uid)) {
            handle(*record, std::nullopt);
            records.next();
        } else {
            handle(std::nullopt, *entry);
            entries.next();
        }
    }
    uploadQueued();
    for (auto it = newByUid_.cbegin(); it != newByUid_.cend(); ++it)
        carryOut(Action::DownloadNew, std::nullopt, std::nullopt, it.value());
    for (const CardServer::Card &card : std::as_const(newWithoutUid_))
        carryOut(Action::DownloadNew, std::nullopt, std::nullopt, card);
}

void SyncJob::handle(const std::optional<Record> &record, const std::optional<Entry> &entry)
{
    const QString &uid = record ? record->uid : entry->uid;
    std::optional<CardServer::Card> card;
    std::optional<QByteArray> serverEtag;
    if (entry) {
        if (!removedUids_.contains(uid)) {
            if (const auto changed = changedByUid_.constFind(uid);
                changed != changedByUid_.cend()) {
                card = *changed;
                serverEtag = changed->etag;
            } else {
                serverEtag = entry->etag;
            }
        }
    } else if (const auto added = newByUid_.constFind(uid); added != newByUid_.cend()) {
        card = *added;
        serverEtag = added->etag;
        newByUid_.erase(added);
    }
    const std::optional<QByteArray> localDigest =
        record ? std::optional<QByteArray>(fieldsOf(*record).digest()) : std::nullopt;
    const std::optional<SyncDecision::Synced> synced =
        entry ? std::optional<SyncDecision::Synced>({entry->digest, entry->etag}) : std::nullopt;
    carryOut(SyncDecision::decide(localDigest, synced, serverEtag), record, entry, card);
}

void SyncJob::carryOut(Action action, const std::optional<Record> &record,
                       const std::optional<Entry> &entry, std::optional<CardServer::Card> card)
{
    switch (action) {
    case Action::Nothing:
        break;
    case Action::UploadNew:
        if (entry) {
            uploadNew(*record, entry);
        } else {
            queued_ << *record;
            if (queued_.size() >= UploadBatch)
                uploadQueued();
        }
        break;
    case Action::UploadChange:
        uploadChange(*record, *entry);
        break;
    case Action::DownloadNew:
        download(std::nullopt, {}, *card);
        break;
    case Action::DownloadChange:
        download(record, entry->uid, *card);
        break;
    case Action::DeleteHere:
        deleteHere(*record);
        break;
    case Action::DeleteThere:
        deleteThere(record ? &*record : nullptr, *entry);
        break;
    case Action::Merge:
        merge(*record, entry, *card);
        break;
    case Action::Forget: {
        Transaction transaction(db_.handle());
        state_->forget(entry->uid);
        transaction.commit();
        break;
    }
    }
    ++done_;
    if (progress)
        progress(done_, qMax(done_, total_));
}

std::optional<CardServer::Card> SyncJob::fetchOne(const QString &href)
{
    const QList<CardServer::Card> cards = server_.fetch({href});
    if (cards.isEmpty())
        return std::nullopt;
    return cards.first();
}

std::optional<CardFields> SyncJob::readCard(const CardServer::Card &card)
{
    QString problem;
    std::optional<CardFields> fields = CardFields::fromCard(card.text, nullptr, &problem);
    if (card.text.isEmpty())
        problem = QStringLiteral("scheda troppo grande o non vCard.");
    else if (fields && AddressRecord::nameShowsEmpty(fields->values[0]))
        problem = QStringLiteral("la scheda non ha un nome.");
    else if (fields)
        return fields;
    attention_ << QStringLiteral("Scheda %1 saltata: %2").arg(card.href, problem);
    return std::nullopt;
}

void SyncJob::record(const QString &uid, const CardServer::Card &card, const CardFields &fields)
{
    state_->put({uid, card.href, card.etag, fields.digest()}, card.text);
}

CardServer::Card SyncJob::written(const QString &href, const QByteArray &card,
                                  const CardServer::Written &answer)
{
    if (!answer.etag.isEmpty())
        return {href, answer.etag, card};
    // No ETag: the server may have changed the card; what it keeps is what the state holds,
    // never the ETag of before.
    if (std::optional<CardServer::Card> read = fetchOne(href))
        return *read;
    throw SyncError(
        QStringLiteral("la scheda %1, appena scritta, non si trova sul server.").arg(href));
}

void SyncJob::uploadNew(const Record &record, const std::optional<Entry> &entry)
{
    // A record changed here and deleted there goes back, from the card it was last synced as.
    const CardFields fields = fieldsOf(record);
    QByteArray card;
    const QByteArray base = entry ? state_->cardOf(record.uid) : QByteArray();
    const std::optional<CardFields> was =
        base.isEmpty() ? std::nullopt : CardFields::fromCard(base, nullptr, nullptr);
    card = was ? patched(base, *was, fields) : newCard(record);
    const QString href = entry ? entry->href : server_.hrefFor(record.uid);
    aboutToWrite();
    const CardServer::Written answer = server_.put(href, card, {});
    if (answer.outcome != CardServer::Outcome::Done) {
        // A card is there already: someone else made it meanwhile, or our last run did.
        if (std::optional<CardServer::Card> there = fetchOne(href)) {
            merge(record, entry, *there);
            return;
        }
        throw SyncError(QStringLiteral("il server rifiuta la scheda %1.").arg(href));
    }
    Transaction transaction(db_.handle());
    this->record(record.uid, written(href, card, answer), fields);
    transaction.commit();
    ++counts_.uploaded;
}

QByteArray SyncJob::newCard(const Record &record)
{
    return CardFields::newCard(fieldsOf(record), record.uid, state_->details().of(record.uid));
}

void SyncJob::aboutToWrite()
{
    if (wroteToServer_)
        return;
    // A token from before this write could not name the removal of what it adds: should the
    // run stop before its end, the next one reads the whole listing.
    wroteToServer_ = true;
    Transaction transaction(db_.handle());
    state_->setCollection(url_, {});
    transaction.commit();
}

void SyncJob::uploadQueued()
{
    if (queued_.isEmpty())
        return;
    const QList<Record> records = std::exchange(queued_, {});
    QList<std::pair<QString, QByteArray>> cards;
    for (const Record &record : records)
        cards.append({server_.hrefFor(record.uid), newCard(record)});
    aboutToWrite();
    const QList<CardServer::Written> answers = server_.putNew(cards);
    // What the server keeps of each, read back in one request where it gave no ETag.
    QList<std::optional<CardServer::Card>> kept(records.size());
    QStringList unread;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (answers[i].outcome != CardServer::Outcome::Done)
            continue;
        if (answers[i].etag.isEmpty())
            unread << cards[i].first;
        else
            kept[i] = CardServer::Card{cards[i].first, answers[i].etag, cards[i].second};
    }
    QHash<QString, CardServer::Card> readBack;
    for (CardServer::Card &card : server_.fetch(unread))
        readBack.insert(card.href, card);
    Transaction transaction(db_.handle());
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!kept[i] && readBack.contains(cards[i].first))
            kept[i] = readBack.value(cards[i].first);
        if (kept[i]) {
            record(records[i].uid, *kept[i], fieldsOf(records[i]));
            ++counts_.uploaded;
        }
    }
    transaction.commit();
    // A card already there (made by another client, or by a run cut short) is merged.
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (answers[i].outcome != CardServer::Outcome::Done)
            uploadNew(records[i], std::nullopt);
        else if (!kept[i])
            throw SyncError(QStringLiteral("la scheda %1, appena scritta, non si trova sul server.")
                                .arg(cards[i].first));
    }
}

void SyncJob::uploadChange(const Record &record, const Entry &entry)
{
    const CardFields fields = fieldsOf(record);
    const QByteArray base = state_->cardOf(record.uid);
    const std::optional<CardFields> was = CardFields::fromCard(base, nullptr, nullptr);
    const QByteArray card = was ? patched(base, *was, fields) : newCard(record);
    aboutToWrite();
    const CardServer::Written answer = server_.put(entry.href, card, entry.etag);
    if (answer.outcome != CardServer::Outcome::Done) {
        // 412: changed there meanwhile, or deleted there; read it again and merge.
        if (std::optional<CardServer::Card> there = fetchOne(entry.href))
            merge(record, entry, *there);
        else
            uploadNew(record, entry);
        return;
    }
    Transaction transaction(db_.handle());
    this->record(record.uid, written(entry.href, card, answer), fields);
    transaction.commit();
    ++counts_.uploaded;
}

void SyncJob::download(const std::optional<Record> &record, const QString &uid,
                       const CardServer::Card &card)
{
    const std::optional<CardFields> fields = readCard(card);
    if (!fields)
        return;
    QString cardUid;
    QList<KeptProperty> details;
    CardFields::fromCard(card.text, &cardUid, nullptr, &details);
    Transaction transaction(db_.handle());
    QString kept = uid;
    if (record) {
        if (record->fields != fields->values && !state_->changeRecord(*record, fields->values)) {
            changedMeanwhile(record->fields[0]);
            return;
        }
    } else {
        // A new record, or one deleted here and changed there, made again under its UID.
        RecordInsert insert(db_, true);
        insert.add(fields->values, NameKey::fold(fields->values[0]), uid.isEmpty() ? cardUid : uid);
        kept = insert.lastUid();
    }
    // What the card holds beyond the fields is the record's, as an import keeps it; in place of
    // any details the record had, or a deleted record left under its UID.
    state_->details().replace(kept, details);
    this->record(kept, card, *fields);
    transaction.commit();
    ++counts_.downloaded;
}

void SyncJob::deleteHere(const Record &record)
{
    Transaction transaction(db_.handle());
    if (!state_->removeRecord(record)) {
        changedMeanwhile(record.fields[0]);
        return;
    }
    state_->forget(record.uid);
    transaction.commit();
    ++counts_.deletedHere;
}

void SyncJob::deleteThere(const Record *record, const Entry &entry)
{
    Q_UNUSED(record);
    aboutToWrite();
    const CardServer::Outcome outcome = server_.remove(entry.href, entry.etag);
    if (outcome == CardServer::Outcome::Changed) {
        // Changed there after the listing: kept, changed.
        if (std::optional<CardServer::Card> there = fetchOne(entry.href)) {
            download(std::nullopt, entry.uid, *there);
            return;
        }
    }
    Transaction transaction(db_.handle());
    state_->forget(entry.uid);
    transaction.commit();
    ++counts_.deletedThere;
}

void SyncJob::merge(const Record &record, const std::optional<Entry> &entry, CardServer::Card card)
{
    const QByteArray baseCard = entry ? state_->cardOf(record.uid) : QByteArray();
    const std::optional<CardFields> base =
        baseCard.isEmpty() ? std::nullopt : CardFields::fromCard(baseCard, nullptr, nullptr);
    const CardFields local = fieldsOf(record);
    for (int attempt = 0; attempt < MergeAttempts; ++attempt) {
        const std::optional<CardFields> server = readCard(card);
        if (!server)
            return;
        const SyncDecision::Merged merged = SyncDecision::merge(base, local, *server);
        CardServer::Card kept = card;
        if (merged.fields.normalised() != server->normalised() || !merged.conflicts.isEmpty()) {
            VCardEdit edit(card.text);
            for (int i = 0; i < 4; ++i) {
                if (merged.fields.values[i] != server->normalised().values[i])
                    edit.setField(VCardEdit::Field(i), server->values[i], merged.fields.values[i]);
            }
            for (const int field : merged.conflicts)
                edit.addExtra(VCardEdit::Field(field), local.normalised().values[field]);
            const QByteArray text = edit.text();
            aboutToWrite();
            const CardServer::Written answer = server_.put(card.href, text, card.etag);
            if (answer.outcome != CardServer::Outcome::Done) {
                std::optional<CardServer::Card> again = fetchOne(card.href);
                if (!again) {
                    uploadNew(record, entry);
                    return;
                }
                card = *again;
                continue;
            }
            kept = written(card.href, text, answer);
        }
        Transaction transaction(db_.handle());
        if (merged.fields.normalised() != local.normalised() &&
            !state_->changeRecord(record, merged.fields.values)) {
            changedMeanwhile(record.fields[0]);
            return;
        }
        this->record(record.uid, kept, merged.fields);
        transaction.commit();
        ++counts_.merged;
        for (const int field : merged.conflicts)
            attention_ << QStringLiteral("%1: %2 cambiato qui e sul server; tenuto \"%3\" del "
                                         "server, \"%4\" aggiunto alla scheda.")
                              .arg(merged.fields.values[0], QLatin1StringView(FieldNames[field]),
                                   server->normalised().values[field],
                                   local.normalised().values[field]);
        return;
    }
    attention_ << QStringLiteral("%1: la scheda cambia sul server mentre la si sincronizza; "
                                 "sarà unita la prossima volta.")
                      .arg(record.fields[0]);
}

void SyncJob::changedMeanwhile(const QString &name)
{
    attention_ << QStringLiteral("%1: modificato in un'altra finestra durante la "
                                 "sincronizzazione; sarà sincronizzato la prossima volta.")
                      .arg(name);
}
