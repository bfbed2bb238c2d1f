// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../../sync/CardServer.h"

#include <QMap>

// A collection held in memory, in the place of a CardDAV server, for the decision tests: ETags
// change on every write, a sync token lists changes since, and it can be asked to behave as
// some real servers do (no ETag on PUT, cards rewritten when stored).
class MemoryCardServer : public CardServer
{
public:
    Changes changesSince(const QByteArray &token) override;
    QList<Card> fetch(const QStringList &hrefs) override;
    Written put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) override;
    Outcome remove(const QString &href, const QByteArray &ifMatch) override;
    QString hrefFor(const QString &uid) const override;

    // Another client's writes, with no precondition.
    QString store(const QString &href, const QByteArray &card);
    void erase(const QString &href);

    QMap<QString, Card> cards;
    bool withSyncToken = true;
    bool etagOnPut = true;
    // Each stored card gets a line of the server's own.
    bool rewrites = false;
    int puts = 0;
    int fetches = 0;

private:
    QByteArray nextEtag();

    qint64 version_ = 0;
    // href to the version of its last change; removed cards as well.
    QMap<QString, qint64> changedAt_;
    QMap<QString, bool> removed_;
    QMap<QString, qint64> createdAt_;
};
