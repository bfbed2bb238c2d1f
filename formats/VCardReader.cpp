// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardReader.h"

#include "FormatError.h"
#include "InputLines.h"
#include "VCardProperty.h"

namespace {

void chopLineBreak(QByteArray &line)
{
    line.chop(line.size() - InputLines::withoutLineBreak(line).size());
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

void VCardReader::Preferred::offer(int candidateRank, const QString &candidate)
{
    if (!candidate.isEmpty())
        ++offered;
    if (candidateRank < rank && !candidate.isEmpty()) {
        rank = candidateRank;
        value = candidate;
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
            // Quoted-printable (2.1) goes on after a trailing "=" with no leading space.
            line.chop(1);
            chopLineBreak(pending_);
            line += pending_;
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
    QByteArray line;
    qint64 lineNumber = 0;
    qint64 firstLine = 0;
    int depth = 0;
    while (nextLogicalLine(line, lineNumber)) {
        const std::optional<VCardProperty> property = VCardProperty::parse(line);
        // Every line must be UTF-8, unless a 2.1 property names its own character set.
        if (!property || !property->hasForeignCharset())
            InputLines::requireUtf8(line, lineNumber);
        if (!property)
            continue; // blank lines, and base64 data of photos as some phones write it
        const bool begin = property->name() == "BEGIN" && property->rawValue().trimmed().compare(
                                                              "VCARD", Qt::CaseInsensitive) == 0;
        const bool end = property->name() == "END" &&
                         property->rawValue().trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
        if (depth == 0) {
            if (begin) {
                sawCard_ = true;
                depth = 1;
                firstLine = lineNumber;
                version_ = 3;
                card_ = Card();
            }
            continue; // anything between cards is not ours
        }
        if (begin) {
            ++depth; // a card inside a card (2.1 AGENT): not a record of this book
            continue;
        }
        if (end && --depth == 0) {
            record = ContactRecord();
            record.nome = card_.fn.trimmed().isEmpty() ? nameFromN() : card_.fn;
            record.leftOut = card_.leftOut;
            if (record.nome.trimmed().isEmpty())
                record.nome = card_.org; // a firm saved under its name only
            else if (!card_.org.trimmed().isEmpty())
                ++record.leftOut[ContactRecord::Companies];
            record.leftOut[ContactRecord::ExtraAddresses] = qMax(card_.address.offered - 1, 0);
            record.leftOut[ContactRecord::ExtraPhones] = qMax(card_.phone.offered - 1, 0);
            record.leftOut[ContactRecord::ExtraEmails] = qMax(card_.email.offered - 1, 0);
            record.indirizzo =
                card_.label.value.isEmpty() ? card_.address.value : card_.label.value;
            record.telefono = card_.phone.value;
            record.email = card_.email.value;
            record.number = ++cards_;
            record.line = firstLine;
            return true;
        }
        if (depth == 1)
            take(*property, lineNumber);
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

QString VCardReader::nameFromN() const
{
    // Family;Given;Additional;Prefixes;Suffixes, read as "Given Family".
    const QStringList parts = VCardProperty::components(card_.n);
    QStringList words;
    for (const int part : {1, 0}) {
        const QString word = VCardProperty::unescape(parts.value(part), version_).trimmed();
        if (!word.isEmpty())
            words << word;
    }
    return words.join(u' ');
}

void VCardReader::take(const VCardProperty &property, qint64 lineNumber)
{
    const QByteArray &name = property.name();
    if (name == "VERSION") {
        version_ = property.rawValue().trimmed().startsWith('2') ? 2 : 3;
        return;
    }
    if (name != "FN" && name != "N" && name != "ADR" && name != "LABEL" && name != "TEL" &&
        name != "EMAIL" && name != "ORG") {
        if (name == "NOTE")
            ++card_.leftOut[ContactRecord::Notes];
        else if (isOtherData(name))
            ++card_.leftOut[ContactRecord::Others];
        return;
    }

    const QString value = property.decodedValue(lineNumber);
    const int rank = property.preference();
    if (name == "ORG") {
        // Organization;Unit;...: the organization's name.
        if (card_.org.isEmpty())
            card_.org =
                VCardProperty::unescape(VCardProperty::components(value).value(0), version_);
    } else if (name == "FN") {
        if (card_.fn.isEmpty())
            card_.fn = VCardProperty::unescape(value, version_);
    } else if (name == "N") {
        if (card_.n.isEmpty())
            card_.n = value; // taken apart only when the card has no FN
    } else if (name == "ADR") {
        const QByteArray label = property.parameter("LABEL");
        if (!label.isEmpty())
            card_.label.offer(
                rank, VCardProperty::unescapeParameter(InputLines::strictUtf8(label, lineNumber)));
        QStringList parts;
        for (const QString &part : VCardProperty::components(value)) {
            const QString text = VCardProperty::unescape(part, version_);
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        card_.address.offer(rank, parts.join(QStringLiteral(", ")));
    } else if (name == "LABEL") {
        card_.label.offer(rank, VCardProperty::unescape(value, version_));
    } else if (name == "TEL") {
        card_.phone.offer(rank, withoutScheme(property, VCardProperty::unescape(value, version_),
                                              QLatin1StringView("tel:")));
    } else {
        card_.email.offer(rank, withoutScheme(property, VCardProperty::unescape(value, version_),
                                              QLatin1StringView("mailto:")));
    }
}
