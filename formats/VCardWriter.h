// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactWriter.h"

#include <QStringEncoder>
#include <array>
#include <functional>

// vCard 4.0 (RFC 6350) or 3.0 (RFC 2426): UTF-8, CRLF line ends, lines folded at 75 octets.
class VCardWriter : public ContactWriter
{
public:
    VCardWriter(QIODevice &out, int version);
    void write(const ContactRecord &record) override;

    // A text value with backslash, comma, semicolon and line breaks escaped.
    static QString escapeText(const QString &value);
    // A phone number of 3.0, where commas and semicolons are no separators.
    static QString phoneNumber(const QString &value);
    // A content line folded at 75 octets, with its CRLF.
    static QByteArray folded(const QByteArray &contentLine);
    // Whether the record's kept lines say nothing its four fields do not: they are the lines
    // this writer writes from the fields alone, in their version and order. Such a card needs
    // no details kept.
    static bool fieldsSayAll(const ContactRecord &record);

private:
    // The four fields as lines of their own, those marked; N beside FN when asked.
    void writeFields(const ContactRecord &record, const std::array<bool, 5> &fields,
                     bool withN = true);
    // The content lines of those fields in a version, unfolded, one by one, in UTF-8, while
    // `emit` returns true.
    static void fieldLines(const ContactRecord &record, int version,
                           const std::array<bool, 5> &fields, bool withN,
                           const std::function<bool(QByteArrayView)> &emit);
    // The kept lines merged with the four fields as they are now.
    void writeMerged(const ContactRecord &record);
    // A kept line of that version that gave a field its text, with the field's text now.
    QByteArray rewritten(const QByteArray &kept, const QString &now, int version) const;
    // A kept line of the other version in this one's syntax.
    QByteArray inVersion(const QByteArray &kept) const;
    // The text's UTF-8 in `room`, whose capacity stays for the next.
    static QByteArrayView utf8Of(QByteArray &room, const QString &text);
    // escapeText(), phoneNumber() and a label parameter, on UTF-8.
    static void appendEscaped(QByteArray &out, QByteArrayView value, bool separators = true);
    static void appendPhoneNumber(QByteArray &out, QByteArrayView value);
    static void appendLabelParameter(QByteArray &out, QByteArrayView value);
    static void appendFolded(QByteArray &out, QByteArrayView contentLine);
    static void appendBytes(QByteArray &out, const char *bytes, qsizetype size, QByteArrayView end);

    QIODevice &out_;
    int version_;
    QByteArray card_; // the card being written
    QByteArray lineBytes_;
    QByteArray uidBytes_;
};
