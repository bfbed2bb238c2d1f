// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardWriter.h"

#include <algorithm>

VCardWriter::VCardWriter(QIODevice &out, int version) : out_(out), version_(version) {}

void VCardWriter::write(const ContactRecord &record)
{
    line(QStringLiteral("BEGIN:VCARD"));
    line(version_ == 3 ? QStringLiteral("VERSION:3.0") : QStringLiteral("VERSION:4.0"));
    line(QStringLiteral("PRODID:-//QuindoloAgenda//agenda-tool//IT"));
    if (!record.uid.isEmpty())
        line(QStringLiteral("UID:") + (version_ == 3 ? QString() : QStringLiteral("urn:uuid:")) +
             record.uid);
    const QString name = escapeText(record.nome);
    line(QStringLiteral("FN:") + name);
    // The address book keeps a name as one text, with no idea of which word is the surname, so
    // the whole name goes in the family part of N: it sorts as the table does and reads back
    // as the same text.
    line(QStringLiteral("N:") + name + QStringLiteral(";;;;"));
    if (!record.indirizzo.isEmpty()) {
        // The whole address is one text too, so it goes in the street part; the label keeps it
        // as written, line breaks included.
        const QString adr = QStringLiteral(":;;") + escapeText(record.indirizzo) + ";;;;";
        if (version_ == 3) {
            line(QStringLiteral("ADR") + adr);
            line(QStringLiteral("LABEL:") + escapeText(record.indirizzo));
        } else if (record.indirizzo.contains(u'\\')) {
            // Readers take a backslash in a parameter for an escape, as writers before RFC 6868
            // used it; the street part holds the same text whole, so the label is left out.
            line(QStringLiteral("ADR") + adr);
        } else {
            line(QStringLiteral("ADR;LABEL=") + labelParameter(record.indirizzo) + adr);
        }
    }
    if (!record.telefono.isEmpty())
        line(QStringLiteral("TEL:") + escapeText(record.telefono));
    if (!record.email.isEmpty())
        line(QStringLiteral("EMAIL:") + escapeText(record.email));
    line(QStringLiteral("END:VCARD"));
}

QString VCardWriter::escapeText(const QString &value)
{
    const auto special = [](QChar c) {
        return c == u'\\' || c == u',' || c == u';' || c == u'\r' || c == u'\n';
    };
    if (std::none_of(value.begin(), value.end(), special))
        return value;
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' || c == u',' || c == u';') {
            text += u'\\';
            text += c;
        } else if (c == u'\r' || c == u'\n') {
            // Any line break, CRLF included, is one "\n"; it reads back as a plain LF.
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            text += QStringLiteral("\\n");
        } else {
            text += c;
        }
    }
    return text;
}

QString VCardWriter::labelParameter(const QString &value)
{
    // A quoted parameter value cannot hold a quote or a raw line break: RFC 6868 writes them
    // "^'" and "^n", and the caret itself "^^". Every other character, the backslash included,
    // stands for itself.
    QString text = QStringLiteral("\"");
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'^')
            text += QStringLiteral("^^");
        else if (c == u'"')
            text += QStringLiteral("^'");
        else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            text += QStringLiteral("^n");
        } else
            text += c;
    }
    return text + u'"';
}

void VCardWriter::line(const QString &contentLine)
{
    // Folded at 75 octets, never inside a UTF-8 sequence: each continuation line starts with a
    // space, which leaves it 74 octets of content.
    const QByteArray bytes = contentLine.toUtf8();
    if (bytes.size() <= 75) {
        put(out_, bytes + "\r\n");
        return;
    }
    QByteArray folded;
    folded.reserve(bytes.size() + bytes.size() / 37 + 2);
    qsizetype from = 0;
    qsizetype room = 75;
    while (bytes.size() - from > room) {
        qsizetype cut = from + room;
        while (cut > from && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        folded += bytes.mid(from, cut - from);
        folded += "\r\n ";
        from = cut;
        room = 74;
    }
    folded += bytes.mid(from);
    folded += "\r\n";
    put(out_, folded);
}
