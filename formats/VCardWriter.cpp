// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardWriter.h"

#include "VCardProperty.h"

#include <QUuid>
#include <algorithm>
#include <cstring>

VCardWriter::VCardWriter(QIODevice &out, int version) : out_(out), version_(version) {}

void VCardWriter::write(const ContactRecord &record)
{
    // The card is made whole in memory and written at once.
    card_.resize(0); // keeps its room: clear() would give it back
    const QByteArrayView begin = version_ == 3
                                     ? QByteArrayView("BEGIN:VCARD\r\nVERSION:3.0\r\n"
                                                      "PRODID:-//QuindoloAgenda//agenda-tool//IT")
                                     : QByteArrayView("BEGIN:VCARD\r\nVERSION:4.0\r\n"
                                                      "PRODID:-//QuindoloAgenda//agenda-tool//IT");
    appendBytes(card_, begin.data(), begin.size(), "\r\n");
    if (!record.uid.isEmpty()) {
        // 4.0 gives a UID as a URI: a UUID as its URN, any other identifier a card brought as
        // the text it was.
        QByteArray &text = lineBytes_;
        text.resize(0);
        if (version_ == 3) {
            text += "UID:";
            appendEscaped(text, utf8Of(uidBytes_, record.uid));
        } else if (!QUuid::fromString(record.uid).isNull()) {
            text += "UID:urn:uuid:";
            text += utf8Of(uidBytes_, record.uid);
        } else {
            text += "UID;VALUE=text:";
            appendEscaped(text, utf8Of(uidBytes_, record.uid));
        }
        appendFolded(card_, text);
    }
    if (record.kept.isEmpty())
        writeFields(record, {true, true, true, true, true});
    else
        writeMerged(record);
    appendBytes(card_, "END:VCARD", 9, "\r\n");
    put(out_, card_);
}

namespace {

const QString &fieldOf(const ContactRecord &record, int field)
{
    switch (field) {
    case KeptProperty::Nome:
        return record.nome;
    case KeptProperty::Indirizzo:
        return record.indirizzo;
    case KeptProperty::Telefono:
        return record.telefono;
    default:
        return record.email;
    }
}

// The name of the property on a content line: "TEL" of "item1.TEL;TYPE=CELL:...", as it is
// written (compare it without regard to case); a view of the line, made for every kept line.
QByteArrayView propertyName(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    const QByteArrayView name = line.first(end);
    return name.sliced(name.lastIndexOf('.') + 1);
}

bool is(QByteArrayView name, QByteArrayView upper)
{
    return name.size() == upper.size() && name.compare(upper, Qt::CaseInsensitive) == 0;
}

// Whether a content line reads as a property, as VCardProperty::parse takes it: a name, then
// parameters (quotes keep their separators), then a colon; without making one.
bool isProperty(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != ':')
        ++i;
    while (i < line.size() && line[i] == ';') {
        bool quoted = false;
        ++i;
        while (i < line.size() && (quoted || (line[i] != ';' && line[i] != ':'))) {
            quoted ^= line[i] == '"';
            ++i;
        }
    }
    return i < line.size();
}

// The group of a content line: "ITEM1" of "item1.TEL;TYPE=CELL:...", empty for none.
QByteArray groupName(const QByteArray &line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    const qsizetype dot = line.left(end).lastIndexOf('.');
    return dot < 0 ? QByteArray() : line.left(dot).toUpper();
}

} // namespace

void VCardWriter::writeMerged(const ContactRecord &record)
{
    // The kept lines in their order; a line a field came from is written as it came while the
    // field is unchanged, with the field's text now when it was changed, and not at all when
    // it was emptied. The structured name goes with a name that changed.
    // The user's own label of a line that goes (X-ABLABEL, bare right after it or of its group)
    // goes with it: left behind, it would label whatever line a reader takes it for.
    const auto emptied = [&record](const KeptProperty &kept) {
        return kept.field >= KeptProperty::Nome && kept.field <= KeptProperty::EMail &&
               fieldOf(record, kept.field).isEmpty() && !kept.fieldText.isEmpty();
    };
    QByteArrayList emptiedGroups;
    for (const KeptProperty &kept : record.kept) {
        if (emptied(kept))
            if (const QByteArray group = groupName(kept.line); !group.isEmpty())
                emptiedGroups << group;
    }
    std::array<bool, 5> missing = {false, true, true, true, true};
    bool wroteFn = false;
    bool wroteN = false;
    bool afterEmptied = false;
    for (const KeptProperty &kept : record.kept) {
        QByteArray text = kept.line; // shared, copied only where it changes
        // The same in every version and after a rewrite of the value.
        const QByteArrayView name = propertyName(kept.line);
        if (is(name, "X-ABLABEL")) {
            const QByteArray group = groupName(text);
            if (group.isEmpty() ? afterEmptied : emptiedGroups.contains(group))
                continue;
        }
        afterEmptied = false;
        if (kept.field == KeptProperty::FollowsNome) {
            if (record.nome != kept.fieldText)
                continue;
        } else if (kept.field >= KeptProperty::Nome && kept.field <= KeptProperty::EMail) {
            missing[kept.field] = false;
            const QString &now = fieldOf(record, kept.field);
            if (now != kept.fieldText) {
                if (now.isEmpty()) {
                    afterEmptied = true;
                    continue;
                }
                text = rewritten(text, now, kept.version);
            }
        }
        if (kept.version != version_)
            text = inVersion(text);
        // A book is a file from elsewhere too: a kept line that would end the card, begin
        // another or break the line is no property of this contact, and is not written.
        if (text.contains('\r') || text.contains('\n') || !isProperty(text) || is(name, "BEGIN") ||
            is(name, "END") || is(name, "VERSION") || is(name, "PRODID") || is(name, "UID"))
            continue;
        wroteFn |= is(name, "FN");
        wroteN |= is(name, "N");
        appendFolded(card_, text);
    }
    missing[KeptProperty::Nome] = !wroteFn;
    writeFields(record, missing, !wroteN);
}

QByteArray VCardWriter::rewritten(const QByteArray &kept, const QString &now, int version) const
{
    const std::optional<VCardProperty> property = VCardProperty::parse(kept);
    if (!property)
        return kept;
    const QByteArray &name = property->name();
    const QByteArray text =
        (name == "TEL" && version == 3 ? phoneNumber(now) : escapeText(now)).toUtf8();
    if (name == "N")
        return property->withText(text + ";;;;", now);
    if (name == "ADR")
        return property->withText(";;" + text + ";;;;", now, {"LABEL"});
    // A number or address given as a URI is now the text typed.
    return property->withText(text, now, {"VALUE", "ENCODING", "CHARSET"});
}

QByteArray VCardWriter::inVersion(const QByteArray &kept) const
{
    // What differs between 3.0 and 4.0 in the lines people's cards hold: how a value is
    // preferred, and how a picture or a sound is given inline. The rest reads the same in both.
    const std::optional<VCardProperty> property = VCardProperty::parse(kept);
    if (!property)
        return kept;
    QList<QByteArrayView> dropped;
    QByteArrayList added;
    QByteArray value = property->rawValue();
    if (version_ == 4) {
        if (property->hasType("PREF")) {
            QByteArrayList types;
            for (const QByteArray &type : property->parameter("TYPE").split(',')) {
                if (type.trimmed().compare("pref", Qt::CaseInsensitive) != 0)
                    types << type.trimmed();
            }
            dropped << "TYPE";
            if (!types.isEmpty())
                added << "TYPE=" + types.join(',');
            added << "PREF=1";
        }
        const QByteArray encoding = property->parameter("ENCODING").toUpper();
        if (encoding == "B" || encoding == "BASE64") {
            const QByteArray type = property->parameter("TYPE").toLower();
            dropped << "ENCODING"
                    << "TYPE";
            value = "data:" +
                    (type.isEmpty() ? QByteArray("application/octet-stream")
                                    : (type.contains('/') ? type : "image/" + type)) +
                    ";base64," + value;
        }
    } else {
        if (property->parameter("PREF") == "1") {
            dropped << "PREF";
            added << "TYPE=pref";
        }
        if (value.startsWith("data:") && value.contains(";base64,")) {
            const qsizetype comma = value.indexOf(',');
            const QByteArray media = value.mid(5, value.indexOf(';') - 5);
            added << "ENCODING=b"
                  << "TYPE=" + media.mid(media.indexOf('/') + 1).toUpper();
            value = value.mid(comma + 1);
            dropped << "VALUE";
        }
    }
    if (dropped.isEmpty() && added.isEmpty())
        return kept;
    QByteArray line = property->withValue({}, dropped);
    line.chop(1); // the colon
    for (const QByteArray &parameter : added)
        line += ';' + parameter;
    return line + ':' + value;
}

void VCardWriter::writeFields(const ContactRecord &record, const std::array<bool, 5> &fields,
                              bool withN)
{
    fieldLines(record, version_, fields, withN, [this](QByteArrayView contentLine) {
        appendFolded(card_, contentLine);
        return true;
    });
}

bool VCardWriter::fieldsSayAll(const ContactRecord &record)
{
    const QList<KeptProperty> &kept = record.kept;
    if (kept.isEmpty())
        return true;
    const int version = kept.first().version;
    const bool address = !record.indirizzo.isEmpty();
    // FN, N, the address (and its label line in 3.0), the phone, the e-mail: a card of more or
    // fewer lines says something else, and is spared the comparison.
    const qsizetype lines = 2 + (address ? 1 : 0) + (version == 3 && address ? 1 : 0) +
                            (record.telefono.isEmpty() ? 0 : 1) + (record.email.isEmpty() ? 0 : 1);
    if (kept.size() != lines)
        return false;
    qsizetype at = 0;
    bool same = true;
    fieldLines(record, version, {true, true, true, true, true}, true,
               [&](QByteArrayView contentLine) {
                   same = at < kept.size() && kept.at(at).version == version &&
                          QByteArrayView(kept.at(at).line) == contentLine;
                   ++at;
                   return same; // the first line that differs settles it
               });
    return same;
}

namespace {

// The UTF-8 of the four fields and of a line being made, their room kept from card to card (a
// writer and an import each make millions of lines).
struct FieldBytes
{
    QByteArray name;
    QByteArray address;
    QByteArray phone;
    QByteArray email;
    QByteArray text;
};

// QByteArray's own append goes the long way round of an insert: this is a copy into the room the
// buffer keeps.
void add(QByteArray &out, QByteArrayView bytes)
{
    const qsizetype at = out.size();
    out.resize(at + bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(out.data() + at, bytes.data(), std::size_t(bytes.size()));
}

FieldBytes &fieldBytes()
{
    thread_local FieldBytes bytes;
    return bytes;
}

// The parameter that marks a text's line breaks, in bytes; empty (no allocation) for most.
QByteArrayView lineBreaks(const QString &plain, QByteArray &room)
{
    if (!plain.contains(u'\r'))
        return {};
    room = VCardProperty::lineBreakParameter(plain).toLatin1();
    return room;
}

} // namespace

QByteArrayView VCardWriter::utf8Of(QByteArray &room, const QString &text)
{
    room.resize(3 * text.size());
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    char *end = utf8.appendToBuffer(room.data(), text);
    room.resize(end - room.constData());
    return room;
}

void VCardWriter::fieldLines(const ContactRecord &record, int version,
                             const std::array<bool, 5> &fields, bool withN,
                             const std::function<bool(QByteArrayView)> &line)
{
    // Every line is made in UTF-8 and given on until `line` wants no more, in one buffer whose room
    // is kept from line to line; the characters escaped are all ASCII, which no byte of a longer
    // UTF-8 sequence can be.
    FieldBytes &bytes = fieldBytes();
    QByteArray &text = bytes.text;
    QByteArray breaksRoom;
    const auto start = [&text](QByteArrayView property) -> QByteArray & {
        text.resize(0);
        add(text, property);
        return text;
    };
    const QByteArrayView name = utf8Of(bytes.name, record.nome);
    if (fields[KeptProperty::Nome]) {
        add(start("FN"), lineBreaks(record.nome, breaksRoom));
        text += ':';
        appendEscaped(text, name);
        if (!line(text))
            return;
    }
    // The address book keeps a name as one text, with no idea of which word is the surname, so
    // the whole name goes in the family part of N: it sorts as the table does and reads back
    // as the same text.
    if (withN) {
        start("N:");
        appendEscaped(text, name);
        add(text, ";;;;");
        if (!line(text))
            return;
    }
    if (fields[KeptProperty::Indirizzo] && !record.indirizzo.isEmpty()) {
        // The whole address is one text too, so it goes in the street part; the label keeps it
        // as written, line breaks included.
        const QByteArrayView breaks = lineBreaks(record.indirizzo, breaksRoom);
        const QByteArrayView address = utf8Of(bytes.address, record.indirizzo);
        const auto adr = [&] {
            add(text, breaks);
            add(text, ":;;");
            appendEscaped(text, address);
            add(text, ";;;;");
            return line(text);
        };
        if (version == 3) {
            start("ADR");
            if (!adr())
                return;
            add(start("LABEL"), breaks);
            text += ':';
            appendEscaped(text, address);
            if (!line(text))
                return;
        } else if (address.contains('\\')) {
            // Readers take a backslash in a parameter for an escape, as writers before RFC 6868
            // used it; the street part holds the same text whole, so the label is left out.
            start("ADR");
            if (!adr())
                return;
        } else {
            start("ADR;LABEL=");
            appendLabelParameter(text, address);
            if (!adr())
                return;
        }
    }
    // A 3.0 phone number is no text: its commas and semicolons are written as they are.
    if (fields[KeptProperty::Telefono] && !record.telefono.isEmpty()) {
        add(start("TEL"), lineBreaks(record.telefono, breaksRoom));
        text += ':';
        const QByteArrayView phone = utf8Of(bytes.phone, record.telefono);
        if (version == 3)
            appendPhoneNumber(text, phone);
        else
            appendEscaped(text, phone);
        if (!line(text))
            return;
    }
    if (fields[KeptProperty::EMail] && !record.email.isEmpty()) {
        add(start("EMAIL"), lineBreaks(record.email, breaksRoom));
        text += ':';
        appendEscaped(text, utf8Of(bytes.email, record.email));
        line(text);
    }
}

void VCardWriter::appendPhoneNumber(QByteArray &out, QByteArrayView value)
{
    // As phoneNumber(), in UTF-8: commas and semicolons stay as they are in a 3.0 number.
    appendEscaped(out, value, false);
}

void VCardWriter::appendEscaped(QByteArray &out, QByteArrayView value, bool separators)
{
    // As escapeText(), in UTF-8; most values have nothing to escape and go in whole.
    const auto separator = [separators](char c) { return separators && (c == ',' || c == ';'); };
    const auto special = [&separator](char c) {
        return c == '\\' || c == '\r' || c == '\n' || separator(c);
    };
    if (std::none_of(value.begin(), value.end(), special)) {
        add(out, value);
        return;
    }
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' || separator(c)) {
            out += '\\';
            out += c;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            add(out, "\\n");
        } else {
            out += c;
        }
    }
}

QString VCardWriter::phoneNumber(const QString &value)
{
    // Still one line: a line break goes as 3.0 writes it in text, and a backslash so that
    // it is read back as itself.
    QString text = value;
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\n"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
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
            // Any line break, CRLF included, is one "\n"; a text of CR LF breaks is marked so by
            // its property's parameter.
            if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n')
                ++i;
            text += QStringLiteral("\\n");
        } else {
            text += c;
        }
    }
    return text;
}

void VCardWriter::appendLabelParameter(QByteArray &out, QByteArrayView value)
{
    // A quoted parameter value cannot hold a quote or a raw line break: RFC 6868 writes them
    // "^'" and "^n", and the caret itself "^^". Every other character, the backslash included,
    // stands for itself.
    out += '"';
    const auto special = [](char c) { return c == '^' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(value.begin(), value.end(), special)) {
        add(out, value);
        out += '"';
        return;
    }
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '^')
            out += "^^";
        else if (c == '"')
            out += "^'";
        else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                ++i;
            out += "^n";
        } else
            out += c;
    }
    out += '"';
}

QByteArray VCardWriter::folded(const QByteArray &contentLine)
{
    QByteArray out;
    out.reserve(contentLine.size() + contentLine.size() / 37 + 2);
    appendFolded(out, contentLine);
    return out;
}

void VCardWriter::appendFolded(QByteArray &out, QByteArrayView bytes)
{
    // Folded at 75 octets, never inside a UTF-8 sequence: each continuation line starts with a
    // space, which leaves it 74 octets of content.
    qsizetype from = 0;
    qsizetype room = 75;
    while (bytes.size() - from > room) {
        qsizetype cut = from + room;
        while (cut > from && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == from) // no character starts in reach: bytes that are no UTF-8, cut anyway
            cut = from + room;
        appendBytes(out, bytes.data() + from, cut - from, "\r\n ");
        from = cut;
        room = 74;
    }
    appendBytes(out, bytes.data() + from, bytes.size() - from, "\r\n");
}

void VCardWriter::appendBytes(QByteArray &out, const char *bytes, qsizetype size,
                              QByteArrayView end)
{
    // By hand into the room the buffer keeps: QByteArray's own append goes the long way round
    // of an insert, many times a card.
    const qsizetype at = out.size();
    out.resize(at + size + end.size());
    std::memcpy(out.data() + at, bytes, std::size_t(size));
    std::memcpy(out.data() + at + size, end.data(), std::size_t(end.size()));
}
