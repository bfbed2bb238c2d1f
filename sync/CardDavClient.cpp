// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardDavClient.h"

#include "DavMultistatus.h"

#include <QAuthenticator>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <memory>

namespace {

// Speaks CardDAV over HTTP. discover may replace url_ with the single address book it finds, and
// every later request targets url_. changesSince lists changes by sync-collection, or fullListing
// lists every ETag on servers lacking it. fetch reads cards by one multiget, and put, putNew and
// remove write under ETag preconditions. Every request goes through sendAll, which sends a batch
// together, follows redirects by hand, caps the answer size and throws SyncError for no answer or
// a 401. authenticate runs inside Qt's event loop and only records outcomes in members, which
// sendAll reads once the loop has returned.
constexpr int MaxRedirects = 5;
// No answer of a CardDAV server needs more: a batch of cards is cut into smaller requests long
// before. A larger one is stopped, whatever the server meant by it.
constexpr qint64 MaxReplyBytes = 512 * 1024 * 1024;

// Escapes &, <, > and quotes for text placed inside an XML element, then gives UTF-8: a sync token
// a&b goes out as a&amp;b.
QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Lets a unique_ptr own a reply while leaving its deletion to Qt's event loop instead of deleting
// it at once.
struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

// A server that says nothing for this long is taken for gone.
int CardDavClient::transferTimeoutMs_ = 30000;

// Wires Qt's authentication request to authenticate, with the manager as context object, so the
// connection ends with the manager. The password source is not asked here, only when a server
// first asks for a password.
CardDavClient::CardDavClient(const QUrl &url, QString user, PasswordSource password)
    : url_(url), user_(std::move(user)), passwordSource_(std::move(password))
{
    QObject::connect(&manager_, &QNetworkAccessManager::authenticationRequired, &manager_,
                     [this](QNetworkReply *reply, QAuthenticator *authenticator) {
                         authenticate(reply, authenticator);
                     });
}

bool CardDavClient::passwordAllowed(const QUrl &url)
{
    if (url.scheme() == QLatin1StringView("https"))
        return true;
    const QString host = url.host();
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}

void CardDavClient::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Giving no credentials makes the reply end with 401, which sendAll turns into the message
    // asking for https.
    if (!passwordAllowed(reply->url())) {
        passwordRefusedOverHttp_ = true;
        return;
    }
    // Asked once: a second request for the same reply means the password was refused.
    if (reply->property("quindoloAsked").toBool())
        return;
    reply->setProperty("quindoloAsked", true);
    // The source is asked only until it returns a password, which is then kept for every later
    // reply. When it gives none, passwordMissing_ is set only if it did not fail, so sendAll
    // reports the source's failure rather than a missing password.
    if (!password_) {
        // No exception may cross Qt's event loop: a failure is kept and thrown after it.
        try {
            password_ = passwordSource_ ? passwordSource_(reply->url(), user_) : std::nullopt;
        } catch (const SyncError &error) {
            passwordError_ = error.message();
        }
        if (!password_) {
            passwordMissing_ = passwordError_.isEmpty();
            return;
        }
    }
    authenticator->setUser(user_);
    authenticator->setPassword(*password_);
}

CardDavClient::Reply CardDavClient::send(const QByteArray &verb, const QUrl &url,
                                         const QByteArray &body,
                                         const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // One request through sendAll, so it gets the same redirect, size and 401 handling.
    return sendAll({{verb, url, body, headers}}).first();
}

QList<CardDavClient::Reply> CardDavClient::sendAll(const QList<Request> &requests)
{
    // All sent at once, over the access manager's few connections to the server; each answer
    // waited for before any is looked at, so nothing is left running when one fails.
    QList<Reply> answers(requests.size());
    // Each request's current URL, moved along as redirects are followed. answers stays indexed
    // like requests, so callers get results in their own order.
    QList<QUrl> targets;
    for (const Request &request : requests)
        targets << request.url;
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < requests.size(); ++i)
        pending << i;
    // Each round sends the requests still pending; a 3xx other than 304 puts its request into the
    // next round, up to MaxRedirects rounds. With five, a request may follow five hops, and a
    // sixth 3xx is returned as its answer, with the redirect's own status and body.
    for (int redirects = 0; !pending.isEmpty(); ++redirects) {
        std::vector<std::unique_ptr<QNetworkReply, ReplyDeleter>> replies;
        int running = 0;
        QEventLoop loop;
        bool tooLarge = false;
        for (const qsizetype i : std::as_const(pending)) {
            QNetworkRequest request(targets[i]);
            request.setTransferTimeout(transferTimeoutMs_);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::ManualRedirectPolicy);
            for (const auto &[name, value] : requests[i].headers)
                request.setRawHeader(name, value);
            QNetworkReply *reply =
                manager_.sendCustomRequest(request, requests[i].verb, requests[i].body);
            replies.emplace_back(reply);
            ++running;
            // The loop quits when the last reply of the round has finished. An aborted reply
            // finishes too, so an oversized answer does not leave the loop waiting.
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&running, &loop] {
                if (--running == 0)
                    loop.quit();
            });
            // Aborts a reply once it has received more than 512 MiB. The flag is checked after the
            // loop, before any status is looked at.
            QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                             [reply, &tooLarge](qint64 received, qint64) {
                                 if (received > MaxReplyBytes && !tooLarge) {
                                     tooLarge = true;
                                     reply->abort();
                                 }
                             });
        }
        if (running > 0)
            loop.exec();
        // Messages name the host of the round's first pending request.
        const QString host = targets[pending.first()].host();
        if (tooLarge)
            throw SyncError(
                QStringLiteral("il server %1 manda una risposta troppo grande.").arg(host));
        // A failure of the password source inside authenticate surfaces here, after the loop has
        // returned.
        if (!passwordError_.isEmpty())
            throw SyncError(passwordError_);
        QList<qsizetype> again;
        for (size_t n = 0; n < replies.size(); ++n) {
            const qsizetype i = pending[qsizetype(n)];
            QNetworkReply *reply = replies[n].get();
            Reply &answer = answers[i];
            answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Status 0 means no HTTP answer came: a refused connection, a transfer timeout or
            // another network error.
            if (answer.status == 0)
                throw SyncError(QStringLiteral("il server %1 non risponde: %2.")
                                    .arg(host, reply->errorString()));
            if (answer.status >= 300 && answer.status < 400 && answer.status != 304 &&
                redirects < MaxRedirects) {
                // The Location is resolved against the URL just asked, so a relative target such
                // as /dav/ keeps the scheme and host. An empty target, or one leaving https for
                // another scheme, stops the sync.
                const QUrl next = targets[i].resolved(
                    reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
                if (next.isEmpty() || (targets[i].scheme() == QLatin1StringView("https") &&
                                       next.scheme() != QLatin1StringView("https")))
                    throw SyncError(
                        QStringLiteral("il server %1 rimanda a un indirizzo non sicuro.")
                            .arg(host));
                targets[i] = next;
                again << i;
                continue;
            }
            // A 401 means authenticate gave no credentials or the server refused them; the flags
            // it set tell which message fits, the http refusal first.
            if (answer.status == 401) {
                if (passwordRefusedOverHttp_)
                    throw SyncError(QStringLiteral("il server chiede una password, che non viene "
                                                   "mandata in chiaro (http://) se non a questo "
                                                   "computer: usare https://."));
                if (passwordMissing_)
                    throw SyncError(QStringLiteral("il server %1 chiede una password e non se ne "
                                                   "ha una: indicarla con --password-file, "
                                                   "tenerla nel portachiavi del desktop o "
                                                   "sincronizzare da un terminale.")
                                        .arg(host));
                throw SyncError(QStringLiteral("accesso negato da %1: nome utente o password "
                                               "non accettati.")
                                    .arg(host));
            }
            // Only final answers are read; a redirect's body is dropped with its reply.
            answer.body = reply->readAll();
            answer.etag = reply->rawHeader("ETag");
            if (answer.etag.startsWith("W/"))
                answer.etag.clear(); // a weak ETag cannot guard a write
        }
        // Only redirected requests go into the next round; the loop ends when a round redirects
        // none.
        pending = again;
    }
    return answers;
}

// Always throws: 507 Insufficient Storage as a full server, any other status with the request
// named. A 403 for PUT /dav/a.vcf gives: il server risponde 403 a PUT /dav/a.vcf.
void CardDavClient::fail(const Reply &reply, const QString &what)
{
    if (reply.status == 507)
        throw SyncError(QStringLiteral("il server è pieno (%1).").arg(what));
    throw SyncError(QStringLiteral("il server risponde %1 a %2.").arg(reply.status).arg(what));
}

DavMultistatus CardDavClient::multistatus(const Reply &reply, const QString &what)
{
    // Only 207 Multi-Status carries a multistatus body; any other status goes to fail, which
    // throws, so parsing never sees it.
    if (reply.status != 207)
        fail(reply, what);
    DavMultistatus parsed;
    if (!parsed.parse(reply.body))
        throw SyncError(QStringLiteral("risposta illeggibile del server a %1.").arg(what));
    return parsed;
}

CardDavClient::Reply CardDavClient::propfind(const QUrl &url, int depth, const QByteArray &props)
{
    // props is raw XML set between the d:prop tags, written with the d: (DAV:) and c: (CardDAV)
    // prefixes declared here.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\" "
                            "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>" +
                            props + "</d:prop></d:propfind>";
    // Depth 0 asks about the URL itself, depth 1 also about its direct members.
    return send(
        "PROPFIND", url, body,
        {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}});
}

// Unlike propfind, only the XML declaration is added: the body must declare its own namespaces.
CardDavClient::Reply CardDavClient::report(const QUrl &url, const QByteArray &body, int depth)
{
    return send(
        "REPORT", url, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body,
        {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}});
}

QUrl CardDavClient::urlOf(const QString &href) const
{
    QUrl url = url_;
    url.setPath(href, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString CardDavClient::hrefOf(const QString &text) const
{
    // Hrefs are kept as decoded paths, whatever form the server writes them in.
    return url_.resolved(QUrl(text)).path(QUrl::FullyDecoded);
}

QUrl CardDavClient::discover(QStringList &several)
{
    const QByteArray props = "<d:resourcetype/><d:current-user-principal/>"
                             "<c:addressbook-home-set/><d:displayname/>";
    const QString addressbook = DavMultistatus::name(DavMultistatus::CardDav, "addressbook");
    const QString principal = DavMultistatus::name(DavMultistatus::Dav, "current-user-principal");
    const QString home = DavMultistatus::name(DavMultistatus::CardDav, "addressbook-home-set");
    QUrl at = url_;
    // A server at its bare root that does not answer 207 is asked again at /.well-known/carddav,
    // the well-known CardDAV entry point.
    Reply first = propfind(at, 0, props);
    if (first.status != 207 && (at.path().isEmpty() || at.path() == QLatin1StringView("/"))) {
        at.setPath(QStringLiteral("/.well-known/carddav"));
        first = propfind(at, 0, props);
    }
    DavMultistatus found = multistatus(first, QStringLiteral("PROPFIND %1").arg(at.toString()));
    if (found.responses.isEmpty())
        throw SyncError(QStringLiteral("%1 non è una rubrica CardDAV.").arg(at.toString()));
    // Only the first response is read, the one for the URL asked at depth 0.
    const DavMultistatus::Response &self = found.responses.first();
    const auto isBook = [&](const DavMultistatus::Response &response) {
        return response.properties.value(DavMultistatus::name(DavMultistatus::Dav, "resourcetype"))
            .elements.contains(addressbook);
    };
    // The URL is itself an address book, so it becomes url_ without listing anything.
    if (isBook(self)) {
        url_ = at;
        return url_;
    }
    // Home collections come from addressbook-home-set, else from asking the current user principal
    // for it, else the URL's own path is listed as a home.
    QStringList homes = self.properties.value(home).hrefs;
    if (homes.isEmpty() && !self.properties.value(principal).hrefs.isEmpty()) {
        const QUrl principalUrl = at.resolved(QUrl(self.properties.value(principal).hrefs.first()));
        DavMultistatus who =
            multistatus(propfind(principalUrl, 0, "<c:addressbook-home-set/>"),
                        QStringLiteral("PROPFIND %1").arg(principalUrl.toString()));
        if (!who.responses.isEmpty())
            homes = who.responses.first().properties.value(home).hrefs;
    }
    if (homes.isEmpty())
        homes << at.path();
    QList<QUrl> books;
    for (const QString &each : std::as_const(homes)) {
        const QUrl homeUrl = at.resolved(QUrl(each));
        DavMultistatus list = multistatus(propfind(homeUrl, 1, "<d:resourcetype/><d:displayname/>"),
                                          QStringLiteral("PROPFIND %1").arg(homeUrl.toString()));
        for (const DavMultistatus::Response &response : std::as_const(list.responses)) {
            if (!isBook(response))
                continue;
            // Each book found adds a line to several: its URL, with its display name in brackets
            // when it has one.
            const QUrl book = homeUrl.resolved(QUrl(response.href));
            books << book;
            const QString title =
                response.properties.value(DavMultistatus::name(DavMultistatus::Dav, "displayname"))
                    .text.trimmed();
            several << (title.isEmpty() ? book.toString()
                                        : QStringLiteral("%1 (%2)").arg(book.toString(), title));
        }
    }
    if (books.isEmpty())
        throw SyncError(
            QStringLiteral("nessuna rubrica CardDAV trovata da %1.").arg(url_.toString()));
    // With more than one book, url_ stays unchanged and an empty URL is returned, leaving several
    // for the caller to choose from. With exactly one, several is cleared and that book becomes
    // url_.
    if (books.size() > 1)
        return {};
    several.clear();
    url_ = books.first();
    return url_;
}

CardServer::Changes CardDavClient::changesSince(const QByteArray &token)
{
    // Once a server has shown it lacks sync-collection, every later call lists all ETags.
    if (!syncCollection_)
        return fullListing();
    // An empty token asks for the initial sync, which lists every card.
    const QByteArray body = "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" +
                            xmlEscaped(QString::fromUtf8(token)) +
                            "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/>"
                            "</d:prop></d:sync-collection>";
    const Reply reply = report(url_, body, 0);
    // A 403, 409 or 412 to a non-empty token retries once with an empty token, which cannot come
    // back here. A 5xx other than 501 throws. Anything else, such as 501 or 405, turns
    // sync-collection off for good.
    if (reply.status != 207) {
        // A token the server no longer knows: start again from every card. No sync-collection
        // at all: the ETag listing, every time.
        if (!token.isEmpty() && (reply.status == 403 || reply.status == 409 || reply.status == 412))
            return changesSince({});
        if (reply.status >= 500 && reply.status != 501)
            fail(reply, QStringLiteral("REPORT sync-collection"));
        syncCollection_ = false;
        return fullListing();
    }
    DavMultistatus found = multistatus(reply, QStringLiteral("REPORT sync-collection"));
    Changes changes;
    // Only the answer to an empty token lists the whole collection; one to a token lists changes
    // alone.
    changes.complete = token.isEmpty();
    changes.token = found.syncToken.toUtf8();
    const QString own = url_.path(QUrl::FullyDecoded);
    const QString etag = DavMultistatus::name(DavMultistatus::Dav, "getetag");
    for (const DavMultistatus::Response &response : std::as_const(found.responses)) {
        const QString href = hrefOf(response.href);
        // The collection itself is answered for as well, with or without its closing slash, and
        // anything ending in / is a subcollection; neither is a card.
        if (href == own || href + u'/' == own || href.endsWith(u'/'))
            continue;
        // A member answered with 404 was removed since the token. Others carry the ETag they now
        // have; one without getetag is left out.
        if (response.status == 404)
            changes.removed << href;
        else if (response.properties.contains(etag))
            changes.etags.insert(href, response.properties.value(etag).text.trimmed().toUtf8());
    }
    return changes;
}

CardServer::Changes CardDavClient::fullListing()
{
    // The fallback: one PROPFIND at depth 1, always complete, with no sync token set here.
    DavMultistatus found =
        multistatus(propfind(url_, 1, "<d:getetag/><d:resourcetype/>"), QStringLiteral("PROPFIND"));
    Changes changes;
    changes.complete = true;
    const QString own = url_.path(QUrl::FullyDecoded);
    const QString etag = DavMultistatus::name(DavMultistatus::Dav, "getetag");
    const QString resourcetype = DavMultistatus::name(DavMultistatus::Dav, "resourcetype");
    for (const DavMultistatus::Response &response : std::as_const(found.responses)) {
        const QString href = hrefOf(response.href);
        // Skips the collection and its subcollections, known by a trailing slash or a collection
        // resourcetype. A member without getetag is left out.
        if (href == own || href.endsWith(u'/') ||
            response.properties.value(resourcetype)
                .elements.contains(DavMultistatus::name(DavMultistatus::Dav, "collection")))
            continue;
        if (response.properties.contains(etag))
            changes.etags.insert(href, response.properties.value(etag).text.trimmed().toUtf8());
    }
    return changes;
}

QList<CardServer::Card> CardDavClient::fetch(const QStringList &hrefs)
{
    QList<Card> cards;
    // With no hrefs, no request is sent: an empty multiget would ask for nothing.
    if (hrefs.isEmpty())
        return cards;
    QByteArray body = "<c:addressbook-multiget xmlns:d=\"DAV:\" "
                      "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/>"
                      "<c:address-data/></d:prop>";
    // Each href goes back as the percent-encoded path on url_'s server, then XML-escaped, so a &
    // in a path reaches the server as &amp;.
    for (const QString &href : hrefs)
        body += "<d:href>" + xmlEscaped(urlOf(href).path(QUrl::FullyEncoded)) + "</d:href>";
    body += "</c:addressbook-multiget>";
    DavMultistatus found =
        multistatus(report(url_, body, 1), QStringLiteral("REPORT addressbook-multiget"));
    const QString etag = DavMultistatus::name(DavMultistatus::Dav, "getetag");
    const QString data = DavMultistatus::name(DavMultistatus::CardDav, "address-data");
    for (const DavMultistatus::Response &response : std::as_const(found.responses)) {
        // A response without both data and ETag, such as one answered 404 for a card deleted
        // meanwhile, yields no card.
        if (!response.properties.contains(data) || !response.properties.contains(etag))
            continue;
        Card card{hrefOf(response.href), response.properties.value(etag).text.trimmed().toUtf8(),
                  response.properties.value(data).text.toUtf8()};
        // Too large to be a contact: named, never taken.
        if (card.text.size() > MaxCardBytes)
            card.text.clear();
        // An oversized card is still returned, with its href and ETag and empty text.
        cards << card;
    }
    return cards;
}

CardServer::Written CardDavClient::put(const QString &href, const QByteArray &card,
                                       const QByteArray &ifMatch)
{
    // No ETag means a new card: If-None-Match: * makes the server refuse if something already sits
    // at that href. Otherwise If-Match lets it replace only the version with that ETag. Either
    // refusal is 412, reported as Changed.
    const std::pair<QByteArray, QByteArray> precondition =
        ifMatch.isEmpty() ? std::pair<QByteArray, QByteArray>("If-None-Match", "*")
                          : std::pair<QByteArray, QByteArray>("If-Match", ifMatch);
    return written(send("PUT", urlOf(href), card,
                        {{"Content-Type", "text/vcard; charset=utf-8"}, precondition}),
                   href);
}

QList<CardServer::Written> CardDavClient::putNew(const QList<std::pair<QString, QByteArray>> &cards)
{
    QList<Request> requests;
    // Every card is created only where nothing exists yet. Results come back in the order of
    // cards, since sendAll keeps the requests' order.
    for (const auto &[href, card] : cards)
        requests.append({"PUT",
                         urlOf(href),
                         card,
                         {{"Content-Type", "text/vcard; charset=utf-8"}, {"If-None-Match", "*"}}});
    const QList<Reply> replies = sendAll(requests);
    QList<Written> results;
    for (qsizetype i = 0; i < replies.size(); ++i)
        results << written(replies[i], cards[i].first);
    return results;
}

CardServer::Written CardDavClient::written(const Reply &reply, const QString &href)
{
    // 412 means the precondition failed: the href already exists or its ETag moved, and no ETag
    // comes back. Any 2xx gives Done with the reply's strong ETag, empty when the server sent none
    // or a weak one.
    if (reply.status == 412)
        return {Outcome::Changed, {}};
    if (reply.status < 200 || reply.status >= 300)
        fail(reply, QStringLiteral("PUT %1").arg(href));
    return {Outcome::Done, reply.etag};
}

CardServer::Outcome CardDavClient::remove(const QString &href, const QByteArray &ifMatch)
{
    // 404 and 410 mean the card is already gone. 412 means its ETag moved since it was read, so
    // nothing is deleted.
    const Reply reply = send("DELETE", urlOf(href), {}, {{"If-Match", ifMatch}});
    if (reply.status == 404 || reply.status == 410)
        return Outcome::Gone;
    if (reply.status == 412)
        return Outcome::Changed;
    if (reply.status < 200 || reply.status >= 300)
        fail(reply, QStringLiteral("DELETE %1").arg(href));
    return Outcome::Done;
}

QString CardDavClient::hrefFor(const QString &uid) const
{
    // The UID as the file name when it is plain, else a digest of it: no character of a UID
    // can make a path of its own.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    // UID abc-1 gives the folder plus abc-1.vcf. A UID with a slash, with over 100 characters or
    // starting with a dot, such as ../x, becomes the 40 hex digits of its SHA-1.
    const QString name =
        plain.match(uid).hasMatch() && !uid.startsWith(u'.')
            ? uid
            : QString::fromLatin1(
                  QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex());
    // The folder is url_'s decoded path with one closing slash, so /dav/book and /dav/book/ both
    // give /dav/book/.
    QString folder = url_.path(QUrl::FullyDecoded);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + name + QStringLiteral(".vcf");
}
