// SPDX-License-Identifier: GPL-3.0-or-later
#include "DavMultistatus.h"

#include <QXmlStreamReader>

namespace {

// The second word is the code: "HTTP/1.1 404 Not Found" gives 404. A line of one word, or a code
// that is not a number, gives 0.
int statusCode(const QString &line)
{
    // "HTTP/1.1 200 OK"
    const QStringList parts = line.simplified().split(u' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// This is the same "namespace|local" form as name(), so elements match by namespace URI whatever
// prefix the server uses, e.g. "DAV:|href".
QString nameOf(const QXmlStreamReader &xml)
{
    return xml.namespaceUri().toString() + u'|' + xml.name().toString();
}

} // namespace

QString DavMultistatus::name(const char *ns, const char *local)
{
    return QLatin1StringView(ns) + u'|' + QLatin1StringView(local);
}

bool DavMultistatus::parse(const QByteArray &body)
{
    QXmlStreamReader xml(body);
    const QString href = name(Dav, "href");
    const QString response = name(Dav, "response");
    const QString propstat = name(Dav, "propstat");
    const QString prop = name(Dav, "prop");
    const QString status = name(Dav, "status");
    const QString token = name(Dav, "sync-token");
    // A well-formed body with no multistatus element still makes parse() return false.
    bool sawMultistatus = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString element = nameOf(xml);
        if (element == name(Dav, "multistatus")) {
            sawMultistatus = true;
        } else if (element == token) {
            syncToken = xml.readElementText().trimmed();
        } else if (element == response) {
            // Reading stops at this response's end element. A child that is not href, status or
            // propstat is skipped whole.
            Response current;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && nameOf(xml) == response)
                    break;
                if (!xml.isStartElement())
                    continue;
                const QString inner = nameOf(xml);
                if (inner == href) {
                    current.href = xml.readElementText().trimmed();
                } else if (inner == status) {
                    current.status = statusCode(xml.readElementText());
                } else if (inner == propstat) {
                    QHash<QString, Property> found;
                    // A propstat with no status element counts as 200.
                    int propstatStatus = 200;
                    while (!(xml.isEndElement() && nameOf(xml) == propstat) && !xml.atEnd()) {
                        xml.readNext();
                        if (!xml.isStartElement())
                            continue;
                        if (nameOf(xml) == status) {
                            propstatStatus = statusCode(xml.readElementText());
                        } else if (nameOf(xml) == prop) {
                            // Each child of prop is one property. This returns false at prop's end
                            // element, which ends the loop.
                            while (xml.readNextStartElement()) {
                                Property property;
                                const QString propertyName = nameOf(xml);
                                // Its text, and what is nested inside it.
                                int depth = 1;
                                while (depth > 0 && !xml.atEnd()) {
                                    xml.readNext();
                                    if (xml.isStartElement()) {
                                        ++depth;
                                        if (nameOf(xml) == href) {
                                            property.hrefs << xml.readElementText().trimmed();
                                            --depth;
                                        } else {
                                            property.elements.insert(nameOf(xml));
                                        }
                                    } else if (xml.isEndElement()) {
                                        --depth;
                                    } else if (xml.isCharacters()) {
                                        property.text += xml.text();
                                    }
                                }
                                found.insert(propertyName, property);
                            }
                        }
                    }
                    // Properties under a non-2xx propstat (such as 404 for a property the server
                    // lacks) are dropped. On merging, a later property with the same name replaces
                    // an earlier one.
                    if (propstatStatus >= 200 && propstatStatus < 300)
                        current.properties.insert(found);
                } else {
                    xml.skipCurrentElement();
                }
            }
            // Each response is appended, even one with no href. Results are added to what
            // responses already holds; nothing is cleared first.
            responses.append(current);
        }
    }
    return sawMultistatus && !xml.hasError();
}
