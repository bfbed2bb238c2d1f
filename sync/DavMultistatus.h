// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A WebDAV multistatus answer (RFC 4918) read with QXmlStreamReader: for each response its
// href and status, and for each property found (with a 2xx propstat) its text, the hrefs inside
// it and the names of the elements inside it. Properties are named "namespace|local".
class DavMultistatus
{
public:
    struct Property
    {
        QString text;
        QStringList hrefs;
        QSet<QString> elements;
    };
    struct Response
    {
        QString href;
        int status = 0; // of the response itself (a removed card in sync-collection), else 0
        QHash<QString, Property> properties;
    };

    // False when the body is no well-formed multistatus.
    bool parse(const QByteArray &body);

    QList<Response> responses;
    QString syncToken;

    static constexpr const char *Dav = "DAV:";
    static constexpr const char *CardDav = "urn:ietf:params:xml:ns:carddav";
    static QString name(const char *ns, const char *local);
};
