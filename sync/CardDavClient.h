// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CardServer.h"

#include <QNetworkAccessManager>
#include <QUrl>
#include <functional>
#include <optional>

class QAuthenticator;
class QNetworkReply;

// A CardDAV server (RFC 6352) through Qt Network: one access manager, each request built by a
// function named after the WebDAV verb it sends, each answer read with QXmlStreamReader. Every
// request has a transfer timeout; redirects are followed by hand, never from https to http.
class CardDavClient : public CardServer
{
public:
    // Asks for the password of a user, once, when the server first answers 401; nothing when
    // there is none to give.
    using PasswordSource =
        std::function<std::optional<QString>(const QUrl &server, const QString &user)>;

    CardDavClient(const QUrl &url, QString user, PasswordSource password);

    // Finds the address book from the URL given: the collection itself, or a server root or
    // /.well-known/carddav through current-user-principal and addressbook-home-set. Throws
    // SyncError when there is none; with several, fills `several` (their URLs and names) and
    // returns an empty URL.
    QUrl discover(QStringList &several);

    Changes changesSince(const QByteArray &token) override;
    QList<Card> fetch(const QStringList &hrefs) override;
    Written put(const QString &href, const QByteArray &card, const QByteArray &ifMatch) override;
    QList<Written> putNew(const QList<std::pair<QString, QByteArray>> &cards) override;
    Outcome remove(const QString &href, const QByteArray &ifMatch) override;
    QString hrefFor(const QString &uid) const override;

    // The largest card taken; a larger one is skipped and named.
    static constexpr qint64 MaxCardBytes = 10 * 1024 * 1024;
    // How long a request may go without a byte before it is given up; tests shorten it.
    static void setTransferTimeout(int milliseconds) { transferTimeoutMs_ = milliseconds; }
    // Whether a password may be sent to this address: over https, or to this machine.
    static bool passwordAllowed(const QUrl &url);

private:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QByteArray etag;
    };
    struct Request
    {
        QByteArray verb;
        QUrl url;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    Reply send(const QByteArray &verb, const QUrl &url, const QByteArray &body,
               const QList<std::pair<QByteArray, QByteArray>> &headers);
    QList<Reply> sendAll(const QList<Request> &requests);
    Written written(const Reply &reply, const QString &href);
    Reply propfind(const QUrl &url, int depth, const QByteArray &props);
    Reply report(const QUrl &url, const QByteArray &body, int depth);
    // A 2xx multistatus, else a SyncError naming what was asked.
    class DavMultistatus multistatus(const Reply &reply, const QString &what);
    [[noreturn]] void fail(const Reply &reply, const QString &what);
    void authenticate(QNetworkReply *reply, QAuthenticator *authenticator);
    QUrl urlOf(const QString &href) const;
    QString hrefOf(const QString &text) const;
    Changes fullListing();

    static int transferTimeoutMs_;

    QNetworkAccessManager manager_;
    QUrl url_;
    QString user_;
    PasswordSource passwordSource_;
    std::optional<QString> password_;
    bool passwordRefusedOverHttp_ = false;
    // No source had a password to give: the 401 says so, not that one was refused.
    bool passwordMissing_ = false;
    QString passwordError_;
    bool syncCollection_ = true;
};
