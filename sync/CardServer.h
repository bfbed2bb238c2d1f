// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../formats/FormatError.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A failure that stops the sync: the server cannot be reached, answers with an error, or
// cannot be trusted with what was asked. The message is in Italian.
class SyncError : public FormatError
{
public:
    using FormatError::FormatError;
};

// One address book collection on a server, as the sync needs it. Cards are named by their href
// (the path on the server) and versioned by their ETag. The CardDAV client is the real one;
// tests stand an in-memory one in its place.
class CardServer
{
public:
    virtual ~CardServer() = default;

    struct Card
    {
        QString href;
        QByteArray etag;
        QByteArray text;
    };

    // What changed since a sync token: with an empty token, or when the server keeps no
    // changes, every card (complete set); else the cards changed since and those removed.
    struct Changes
    {
        bool complete = false;
        QHash<QString, QByteArray> etags; // href to ETag
        QStringList removed;
        QByteArray token; // the token to ask from next time; empty when the server has none
    };
    virtual Changes changesSince(const QByteArray &token) = 0;

    // The cards at these hrefs; a card gone meanwhile is left out, and one too large or not a
    // vCard comes with an empty text, named in skipped().
    virtual QList<Card> fetch(const QStringList &hrefs) = 0;

    enum class Outcome { Done, Changed, Gone };
    struct Written
    {
        Outcome outcome = Outcome::Done;
        QByteArray etag; // empty when the server did not give it
    };
    // PUT: a new card (If-None-Match: *) when ifMatch is empty, else over that ETag. Changed
    // when the precondition failed (the card is there, or is not as it was).
    virtual Written put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) = 0;
    // Several new cards at once, as the server can take them side by side: the same as put()
    // with no ETag for each, answers in the same order.
    virtual QList<Written> putNew(const QList<std::pair<QString, QByteArray>> &cards)
    {
        QList<Written> answers;
        for (const auto &[href, card] : cards)
            answers << put(href, card, {});
        return answers;
    }
    // DELETE with If-Match: Gone when it was not there any more.
    virtual Outcome remove(const QString &href, const QByteArray &ifMatch) = 0;

    // The href a new card with this UID gets.
    virtual QString hrefFor(const QString &uid) const = 0;
};
