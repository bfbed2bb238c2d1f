// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactWriter.h"

// vCard 4.0 (RFC 6350) or 3.0 (RFC 2426): UTF-8, CRLF line ends, lines folded at 75 octets.
class VCardWriter : public ContactWriter
{
public:
    VCardWriter(QIODevice &out, int version);
    void write(const ContactRecord &record) override;

    // A text value with backslash, comma, semicolon and line breaks escaped.
    static QString escapeText(const QString &value);

private:
    void line(const QString &contentLine);
    static QString labelParameter(const QString &value);

    QIODevice &out_;
    int version_;
};
