// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardReader.h"

#include "FormatError.h"
#include "InputLines.h"
#include "VCardProperty.h"
#include "VCardWriter.h"

#include <algorithm>

namespace {

// A property's name against a literal: the sizes first, as most names differ in length.
bool is(const QByteArray &name, QByteArrayView literal)
{
    return name.size() == literal.size() && QByteArrayView(name) == literal;
}

void chopLineBreak(QByteArray &line)
{
    line.chop(InputLines::lineBreakSize(line));
}

// A line made of a property whose own bytes were never checked as UTF-8 (its value was in
// another character set): any that are not read as U+FFFD, as every kept line is text.
QByteArray validUtf8(QByteArray line)
{
    return line.isValidUtf8() ? line : QString::fromUtf8(line).toUtf8();
}

bool endsWithSoftLineBreak(const QByteArray &line)
{
    if (!line.endsWith('='))
        return false;
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
}

// A value given as a URI ("tel:+39...", "mailto:...") as 4.0 advises, without the scheme. Only
// a value declared a URI loses it: a text that happens to begin so stays as written.
QString withoutScheme(const VCardProperty &property, const QString &value, QLatin1StringView scheme)
{
    const bool uri = property.parameter("VALUE").compare("uri", Qt::CaseInsensitive) == 0;
    return uri && value.startsWith(scheme, Qt::CaseInsensitive) ? value.mid(scheme.size()) : value;
}

// Properties that say something of the person which the book has no field for.
bool isOtherData(const QByteArray &name)
{
    static const QByteArrayList names = {
        "BDAY",       "ANNIVERSARY", "URL",    "PHOTO", "NICKNAME", "TITLE",  "ROLE",
        "IMPP",       "GEO",         "TZ",     "LOGO",  "SOUND",    "KEY",    "RELATED",
        "CATEGORIES", "GENDER",      "MEMBER", "AGENT", "MAILER",   "CALURI", "FBURL"};
    return names.contains(name);
}

} // namespace

namespace {

// The types of an address, to match it with its label; PREF says nothing of which address.
QByteArrayList addressTypes(const VCardProperty &property)
{
    QByteArrayList types;
    for (const QByteArray &type : property.parameter("TYPE").toLower().split(',')) {
        if (!type.trimmed().isEmpty() && type.trimmed() != "pref")
            types << type.trimmed();
    }
    std::sort(types.begin(), types.end());
    return types;
}

// The properties that frame a card rather than say something of the contact: written anew by
// every export.
bool isFrame(const QByteArray &name)
{
    return is(name, "BEGIN") || is(name, "END") || is(name, "VERSION") || is(name, "PRODID") ||
           is(name, "UID");
}

// Properties whose value is a list of parts separated by semicolons.
bool isStructured(const QByteArray &name)
{
    return is(name, "N") || is(name, "ADR") || is(name, "ORG");
}

} // namespace

void VCardReader::Preferred::offer(int candidateRank, const QString &candidate, qsizetype from)
{
    if (!candidate.isEmpty())
        ++offered;
    if (candidateRank < rank && !candidate.isEmpty()) {
        rank = candidateRank;
        value = candidate;
        source = from;
    }
}

VCardReader::VCardReader(InputLines &lines) : lines_(lines) {}

bool VCardReader::nextLogicalLine(QByteArray &line, qint64 &lineNumber)
{
    // The buffers are swapped, not copied: a line is read once into memory and stays there.
    if (hasPending_) {
        line.swap(pending_);
        hasPending_ = false;
        lineNumber = pendingLine_;
    } else {
        if (!lines_.next(line))
            return false;
        lineNumber = lines_.lineNumber();
    }
    chopLineBreak(line);
    while (lines_.next(pending_)) {
        if (endsWithSoftLineBreak(line)) {
            // Quoted-printable (2.1) goes on after a trailing "=" with no leading space; a line
            // also folded after it starts with the fold's space, which is no part of the value.
            line.chop(1);
            chopLineBreak(pending_);
            const bool folded = pending_.startsWith(' ') || pending_.startsWith('\t');
            line.append(pending_.constData() + (folded ? 1 : 0),
                        pending_.size() - (folded ? 1 : 0));
        } else if (pending_.startsWith(' ') || pending_.startsWith('\t')) {
            // 3.0 and 4.0 fold by inserting the space; 2.1 folds at a space that is text.
            chopLineBreak(pending_);
            const qsizetype skip = version_ <= 2 ? 0 : 1;
            line.append(pending_.constData() + skip, pending_.size() - skip);
        } else {
            hasPending_ = true;
            pendingLine_ = lines_.lineNumber();
            break;
        }
    }
    return true;
}

bool VCardReader::next(ContactRecord &record)
{
    QByteArray &line = line_; // its room kept from card to card
    qint64 lineNumber = 0;
    qint64 firstLine = 0;
    int depth = 0;
    while (nextLogicalLine(line, lineNumber)) {
        const std::optional<VCardProperty> property = VCardProperty::parse(line);
        // Every line must be UTF-8, unless a 2.1 property names its own character set.
        if (!property || !property->hasForeignCharset())
            InputLines::requireUtf8(line, lineNumber);
        if (!property) {
            if (depth == 1)
                takeStrayLine(line, lineNumber);
            continue; // blank lines, and anything between cards
        }
        if (depth == 1 && !is(property->name(), "END"))
            inBase64_ = version_ <= 2 && property->parameter("ENCODING").toUpper() == "BASE64";
        const bool begin = is(property->name(), "BEGIN") && property->rawValue().trimmed().compare(
                                                                "VCARD", Qt::CaseInsensitive) == 0;
        const bool end = is(property->name(), "END") &&
                         property->rawValue().trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
        if (depth == 0) {
            if (begin) {
                sawCard_ = true;
                depth = 1;
                firstLine = lineNumber;
                version_ = 3;
                card_ = Card();
                card_.kept.reserve(8); // a phone's card has about as many lines
            }
            continue; // anything between cards is not ours
        }
        if (begin) {
            ++depth; // a card inside a card (2.1 AGENT): not a record of this book
            continue;
        }
        if (end && --depth == 0) {
            record = ContactRecord();
            finish(record);
            record.number = ++cards_;
            record.line = firstLine;
            return true;
        }
        if (depth == 1) {
            if (is(property->name(), "VERSION"))
                takeVersion(property->rawValue().trimmed(), lineNumber);
            // A value that cannot be decoded spoils its own card only: it is refused, named,
            // and the cards after it come in.
            if (!card_.problem.isEmpty())
                continue;
            try {
                if (!isFrame(property->name()))
                    card_.kept.append({KeptProperty::DetailOnly,
                                       {},
                                       keptLine(*property, line, lineNumber),
                                       version_ == 4 ? 4 : 3});
                take(*property, lineNumber);
            } catch (const FormatError &error) {
                card_.problem = error.message();
            }
        }
    }
    if (depth == 0 && !sawCard_ && lines_.lineNumber() > 0)
        throw FormatError(
            QStringLiteral("nessuna scheda BEGIN:VCARD nel file: non è un file vCard."));
    if (depth > 0)
        throw FormatError(QStringLiteral("il file è troncato: la scheda iniziata alla riga %1 non "
                                         "termina con END:VCARD.")
                              .arg(firstLine));
    return false;
}

void VCardReader::takeVersion(const QByteArray &version, qint64 lineNumber)
{
    version_ = version.startsWith('2') ? 2 : version.startsWith('4') ? 4 : 3;
    if (version != "2.1" && version != "3.0" && version != "4.0")
        card_.notes << QStringLiteral("riga %1: VERSION:%2 non è una versione vCard conosciuta "
                                      "(2.1, 3.0, 4.0): la scheda è letta come %3.")
                           .arg(lineNumber)
                           .arg(QString::fromUtf8(version.left(20)))
                           .arg(version_ == 2 ? QStringLiteral("2.1")
                                              : QStringLiteral("%1.0").arg(version_));
}

void VCardReader::takeStrayLine(const QByteArray &line, qint64 lineNumber)
{
    if (line.trimmed().isEmpty())
        return;
    // The base64 data of a 2.1 picture, as some phones write it on lines of their own.
    static const QByteArray base64Characters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t";
    const bool base64 = std::all_of(line.cbegin(), line.cend(),
                                    [](char c) { return base64Characters.contains(c); });
    if (inBase64_ && base64 && !card_.kept.isEmpty()) {
        card_.kept.last().line += line.trimmed();
        return;
    }
    card_.notes << QStringLiteral("riga %1 ignorata: non è né una proprietà né la continuazione "
                                  "di quella prima (\"%2\").")
                       .arg(lineNumber)
                       .arg(QString::fromUtf8(line.left(60)));
}

void VCardReader::finish(ContactRecord &record)
{
    const auto mark = [this](qsizetype at, int field, const QString &text) {
        if (at >= 0) {
            card_.kept[at].field = field;
            card_.kept[at].fieldText = text;
        }
    };
    record.leftOut = card_.leftOut;
    if (!card_.fn.trimmed().isEmpty()) {
        record.nome = card_.fn;
        mark(card_.fnSource, KeptProperty::Nome, record.nome);
        mark(card_.nSource, KeptProperty::FollowsNome, record.nome);
    } else {
        record.nome = nameFromN();
        if (!record.nome.trimmed().isEmpty())
            mark(card_.nSource, KeptProperty::Nome, record.nome);
    }
    if (record.nome.trimmed().isEmpty())
        record.nome = card_.org; // a firm saved under its name only; ORG stays a detail
    else if (!card_.org.trimmed().isEmpty())
        ++record.leftOut[ContactRecord::Companies];
    record.leftOut[ContactRecord::ExtraAddresses] = qMax(card_.address.offered - 1, 0);
    record.leftOut[ContactRecord::ExtraPhones] = qMax(card_.phone.offered - 1, 0);
    record.leftOut[ContactRecord::ExtraEmails] = qMax(card_.email.offered - 1, 0);

    // The preferred address, in the words of its own label where it has one: its LABEL
    // parameter (4.0) or the LABEL property of the same types (3.0). A card with labels only
    // gives the first.
    qsizetype labelSource = -1;
    if (card_.address.source >= 0) {
        record.indirizzo = card_.addressLabel.isEmpty() ? card_.address.value : card_.addressLabel;
        for (const auto &[types, label] : card_.labels) {
            if (types == card_.addressTypes) {
                if (card_.addressLabel.isEmpty())
                    record.indirizzo = label.first;
                labelSource = label.second;
                break;
            }
        }
    } else if (!card_.labels.isEmpty()) {
        record.indirizzo = card_.labels.first().second.first;
        labelSource = card_.labels.first().second.second;
    }
    mark(card_.address.source, KeptProperty::Indirizzo, record.indirizzo);
    mark(labelSource, KeptProperty::Indirizzo, record.indirizzo);
    record.telefono = card_.phone.value;
    mark(card_.phone.source, KeptProperty::Telefono, record.telefono);
    record.email = card_.email.value;
    mark(card_.email.source, KeptProperty::EMail, record.email);
    record.uid = card_.uid;
    record.kept = std::move(card_.kept);
    record.notes = std::move(card_.notes);
    if (!card_.problem.isEmpty())
        record.problem = card_.problem;
}

QByteArray VCardReader::keptLine(const VCardProperty &property, const QByteArray &line,
                                 qint64 lineNumber) const
{
    // A 3.0 or 4.0 line is UTF-8, checked as it was read, unless it names another set; one
    // written in quoted-printable, as some phones do in every version, is turned into text as a
    // 2.1 line is, so its raw line breaks are kept by their mark.
    const QByteArray encoding = property.parameter("ENCODING").toUpper();
    if (version_ >= 3 && encoding != "QUOTED-PRINTABLE") {
        if (property.hasForeignCharset())
            InputLines::requireUtf8(line, lineNumber);
        // Its own bytes, not a share of the buffer the next line is read into.
        return QByteArray(line.constData(), line.size());
    }
    // 2.1: the value decoded from its encoding and character set and escaped as 3.0 escapes
    // text; binary data stays base64, as 3.0's "b".
    if (encoding == "BASE64" || encoding == "B")
        return validUtf8(property.withValue(property.rawValue().trimmed(), {"ENCODING"}, true)
                             .replace(QByteArray(property.name() + ':'),
                                      QByteArray(property.name() + ";ENCODING=b:")));
    const QString decoded = property.decodedValue(lineNumber);
    QStringList parts =
        isStructured(property.name()) ? VCardProperty::components(decoded) : QStringList{decoded};
    QString plain;
    for (QString &part : parts) {
        const QString text = VCardProperty::unescape(part, version_);
        plain += text;
        part = VCardWriter::escapeText(text);
    }
    return validUtf8(
        property.withText(parts.join(u';').toUtf8(), plain, {"ENCODING", "CHARSET"}, true));
}

QString VCardReader::nameFromN() const
{
    // Family;Given;Additional;Prefixes;Suffixes, read as "Prefixes Given Additional Family
    // Suffixes", every part kept; a part's list ("John,Paul") is its words.
    const QStringList parts = VCardProperty::components(card_.n);
    QStringList words;
    for (const int part : {3, 1, 2, 0, 4}) {
        for (const QString &item : VCardProperty::listItems(parts.value(part))) {
            const QString word = VCardProperty::unescape(item, version_).trimmed();
            if (!word.isEmpty())
                words << word;
        }
    }
    return words.join(u' ');
}

void VCardReader::take(const VCardProperty &property, qint64 lineNumber)
{
    const QByteArray &name = property.name();
    // The line just kept, where this property's value may go.
    const qsizetype at = isFrame(name) ? -1 : card_.kept.size() - 1;
    if (is(name, "UID")) {
        if (card_.uid.isEmpty())
            card_.uid = VCardProperty::unescape(property.decodedValue(lineNumber), version_);
        return;
    }
    if (!is(name, "FN") && !is(name, "N") && !is(name, "ADR") && !is(name, "LABEL") &&
        !is(name, "TEL") && !is(name, "EMAIL") && !is(name, "ORG")) {
        if (is(name, "NOTE"))
            ++card_.leftOut[ContactRecord::Notes];
        else if (isOtherData(name))
            ++card_.leftOut[ContactRecord::Others];
        return;
    }

    const QString value = property.decodedValue(lineNumber);
    const int rank = property.preference();
    if (is(name, "ORG")) {
        // Organization;Unit;...: the organization's name.
        if (card_.org.isEmpty())
            card_.org =
                VCardProperty::unescape(VCardProperty::components(value).value(0), version_);
    } else if (is(name, "FN")) {
        if (card_.fn.isEmpty()) {
            card_.fn = property.withLineBreaks(VCardProperty::unescape(value, version_));
            card_.fnSource = at;
        }
    } else if (is(name, "N")) {
        if (card_.n.isEmpty()) {
            card_.n = value; // taken apart only when the card has no FN
            card_.nSource = at;
        }
    } else if (is(name, "ADR")) {
        QStringList parts;
        for (const QString &part : VCardProperty::components(value)) {
            const QString text = VCardProperty::unescape(part, version_);
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        const qsizetype before = card_.address.source;
        card_.address.offer(rank, property.withLineBreaks(parts.join(QStringLiteral(", "))), at);
        if (card_.address.source != before) {
            const QByteArray label = property.parameter("LABEL");
            card_.addressLabel = property.withLineBreaks(
                VCardProperty::unescapeParameter(InputLines::strictUtf8(label, lineNumber)));
            card_.addressTypes = addressTypes(property);
        }
    } else if (is(name, "LABEL")) {
        const QString label = property.withLineBreaks(VCardProperty::unescape(value, version_));
        if (!label.isEmpty())
            card_.labels.append({addressTypes(property), {label, at}});
    } else if (is(name, "TEL")) {
        card_.phone.offer(
            rank,
            withoutScheme(property,
                          property.withLineBreaks(VCardProperty::unescape(value, version_)),
                          QLatin1StringView("tel:")),
            at);
    } else {
        card_.email.offer(
            rank,
            withoutScheme(property,
                          property.withLineBreaks(VCardProperty::unescape(value, version_)),
                          QLatin1StringView("mailto:")),
            at);
    }
}
