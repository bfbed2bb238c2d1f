// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryCardServer.h"

QByteArray MemoryCardServer::nextEtag()
{
    // Every call raises the collection's version and builds the ETag from it, for example the
    // third write gives "e3" in quotes.
    return QByteArray("\"e") + QByteArray::number(++version_) + '"';
}

CardServer::Changes MemoryCardServer::changesSince(const QByteArray &token)
{
    Changes changes;
    // A token that is not a number reads as 0. An empty token, or a server without sync tokens,
    // gives the complete list.
    const qint64 since = token.toLongLong();
    changes.complete = !withSyncToken || token.isEmpty();
    for (auto it = changedAt_.cbegin(); it != changedAt_.cend(); ++it) {
        if (!changes.complete && it.value() <= since)
            continue;
        // As servers that compare two versions of the collection do: a card added and removed
        // since the token was never there for the client.
        if (removed_.value(it.key())) {
            // For example: A stored (version 1), token "1", then B stored (2) and erased (3).
            // Since "1", A is skipped as unchanged, and B is left out because it was created after
            // the token. The new token is "3".
            if (changes.complete || createdAt_.value(it.key()) <= since)
                changes.removed << it.key();
        } else
            changes.etags.insert(it.key(), cards[it.key()].etag);
    }
    if (withSyncToken)
        changes.token = QByteArray::number(version_);
    return changes;
}

QList<CardServer::Card> MemoryCardServer::fetch(const QStringList &hrefs)
{
    ++fetches;
    QList<Card> found;
    // Hrefs not in the collection are skipped, so the result can be shorter than the request.
    for (const QString &href : hrefs) {
        if (cards.contains(href))
            found << cards[href];
    }
    return found;
}

QString MemoryCardServer::store(const QString &href, const QByteArray &card)
{
    QByteArray text = card;
    // Adding the line only when it is missing keeps a card stored again from getting it twice.
    if (rewrites && !text.contains("X-SERVER:"))
        text.replace("END:VCARD", "X-SERVER:riscritta\r\nEND:VCARD");
    // nextEtag on the next line raises version_ by one, so version_ + 1 is the version this write
    // gets; changedAt_ then equals it.
    if (!cards.contains(href))
        createdAt_[href] = version_ + 1;
    cards[href] = {href, nextEtag(), text};
    changedAt_[href] = version_;
    removed_[href] = false;
    return href;
}

void MemoryCardServer::erase(const QString &href)
{
    cards.remove(href);
    ++version_;
    // The href stays in changedAt_ with removed_ set, so changesSince can still report the
    // removal.
    changedAt_[href] = version_;
    removed_[href] = true;
}

CardServer::Written MemoryCardServer::put(const QString &href, const QByteArray &card,
                                          const QByteArray &ifMatch)
{
    ++puts;
    const bool there = cards.contains(href);
    // An empty If-Match only creates: it is refused when the card exists. Otherwise the card must
    // exist with exactly that ETag. puts counts refused calls too.
    if (ifMatch.isEmpty() ? there : (!there || cards[href].etag != ifMatch))
        return {Outcome::Changed, {}};
    store(href, card);
    // No ETag comes back when etagOnPut is off or the card was rewritten, so the client must fetch
    // the card to learn it.
    return {Outcome::Done, etagOnPut && !rewrites ? cards[href].etag : QByteArray()};
}

CardServer::Outcome MemoryCardServer::remove(const QString &href, const QByteArray &ifMatch)
{
    if (!cards.contains(href))
        return Outcome::Gone;
    // The ETag must match exactly, so an empty ifMatch is always refused with Changed.
    if (cards[href].etag != ifMatch)
        return Outcome::Changed;
    erase(href);
    return Outcome::Done;
}

QString MemoryCardServer::hrefFor(const QString &uid) const
{
    // The uid goes into the path as it is, for example "abc" gives "/libro/abc.vcf".
    return QStringLiteral("/libro/%1.vcf").arg(uid);
}
