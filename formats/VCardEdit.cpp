// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardEdit.h"

#include "ContactRecord.h"
#include "VCardWriter.h"

#include <QBuffer>
#include <algorithm>

namespace {

const char *const PropertyOf[] = {"FN", "ADR", "TEL", "EMAIL"};

// Unfolds a property: line ends (CRLF or LF) are removed, empty physical lines skipped, and the
// leading space or tab of a continuation dropped. "NOTE:ab\r\n c\r\n" gives "NOTE:abc".
QByteArray logical(const QByteArray &raw)
{
    QByteArray line;
    for (QByteArray part : raw.split('\n')) {
        if (part.endsWith('\r'))
            part.chop(1);
        if (part.isEmpty())
            continue;
        if (part.startsWith(' ') || part.startsWith('\t'))
            line += part.mid(1);
        else
            line += part;
    }
    return line;
}

// The card's logical lines, each with its physical ones.
QList<QByteArray> physicalGroups(const QByteArray &card)
{
    // Groups keep their bytes exactly, line ends included, so properties left unedited are written
    // back byte for byte. A last line without a newline runs to the end of the card.
    QList<QByteArray> groups;
    qsizetype from = 0;
    while (from < card.size()) {
        qsizetype end = card.indexOf('\n', from);
        end = end < 0 ? card.size() : end + 1;
        const QByteArray physical = card.mid(from, end - from);
        const bool continuation =
            (physical.startsWith(' ') || physical.startsWith('\t')) && !groups.isEmpty();
        if (continuation)
            groups.last() += physical;
        else
            groups.append(physical);
        from = end;
    }
    return groups;
}

QString withoutScheme(const QString &value, QLatin1StringView scheme)
{
    return value.startsWith(scheme, Qt::CaseInsensitive) ? value.mid(scheme.size()) : value;
}

} // namespace

VCardEdit::VCardEdit(const QByteArray &card)
{
    for (const QByteArray &raw : physicalGroups(card)) {
        // Groups that do not parse are kept too, with an empty property, so text() still returns
        // them.
        Line line{raw, VCardProperty::parse(logical(raw))};
        // A VERSION value starting with '4' selects vCard 4 rules; any other VERSION value sets 3.
        if (line.property && line.property->name() == "VERSION")
            version_ = line.property->rawValue().trimmed().startsWith('4') ? 4 : 3;
        // A final line without a line end gets CRLF, so lines inserted after it stay separate.
        if (!line.raw.endsWith('\n'))
            line.raw += "\r\n";
        lines_.append(line);
    }
}

QString VCardEdit::readValue(const VCardProperty &property) const
{
    const QString value = property.decodedValue(0);
    if (property.name() == "ADR") {
        QStringList parts;
        // ADR components are unescaped one by one, and empty ones are dropped before joining with
        // ", ". Street "Via Roma 1" and city "Milano" with every other part empty read "Via Roma
        // 1, Milano".
        for (const QString &part : VCardProperty::components(value)) {
            const QString text = VCardProperty::unescape(part, version_);
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        return property.withLineBreaks(parts.join(QStringLiteral(", ")));
    }
    const QString text = property.withLineBreaks(VCardProperty::unescape(value, version_));
    // The scheme is removed regardless of letter case, so "TEL:+39 06" reads "+39 06".
    if (property.name() == "TEL")
        return withoutScheme(text, QLatin1StringView("tel:"));
    if (property.name() == "EMAIL")
        return withoutScheme(text, QLatin1StringView("mailto:"));
    return text;
}

QList<QByteArray> VCardEdit::made(Field field, const QString &value) const
{
    ContactRecord record;
    // Only the field being made gets its value; Nome otherwise gets "-", and the FN and N lines
    // that yields are filtered out below.
    record.nome = field == Nome ? value : QStringLiteral("-");
    record.indirizzo = field == Indirizzo ? value : QString();
    record.telefono = field == Telefono ? value : QString();
    record.email = field == Email ? value : QString();
    QByteArray card;
    QBuffer buffer(&card);
    buffer.open(QIODevice::WriteOnly);
    // The writer uses the card's own version. Of its output, only FN and N are kept for a name,
    // ADR and LABEL for an address, and otherwise the property PropertyOf names; every other line
    // is discarded.
    VCardWriter(buffer, version_).write(record);
    QList<QByteArray> lines;
    for (const QByteArray &raw : physicalGroups(card)) {
        const std::optional<VCardProperty> property = VCardProperty::parse(logical(raw));
        if (!property)
            continue;
        const QByteArray &name = property->name();
        const bool wanted = field == Nome        ? name == "FN" || name == "N"
                            : field == Indirizzo ? name == "ADR" || name == "LABEL"
                                                 : name == PropertyOf[field];
        if (wanted)
            lines << raw;
    }
    return lines;
}

QByteArray VCardEdit::edited(const VCardProperty &old, const QString &now) const
{
    // The line keeps its kind, preference, group and every other parameter but those that say
    // how the old value was encoded: the new one is plain UTF-8, a 2.1-style bare "CELL"
    // spelled out beside it. A value given as a URI stays one, the number typed after "tel:".
    const bool phone = old.name() == "TEL";
    // In vCard 3 a phone is formatted by phoneNumber, and anything else is escaped as text. A
    // phone with VALUE=uri becomes "tel:" plus the number, and an old email beginning "mailto:"
    // keeps that prefix.
    QString value =
        phone && version_ == 3 ? VCardWriter::phoneNumber(now) : VCardWriter::escapeText(now);
    if (phone && old.parameter("VALUE").compare("uri", Qt::CaseInsensitive) == 0)
        value = QStringLiteral("tel:") + VCardWriter::phoneNumber(now);
    else if (!phone && old.rawValue().trimmed().toLower().startsWith("mailto:"))
        value = QStringLiteral("mailto:") + value;
    // ENCODING and CHARSET are removed because the new value is plain UTF-8; whether they were
    // present is passed on to withText.
    const bool encoded =
        !old.parameter("ENCODING").isEmpty() || !old.parameter("CHARSET").isEmpty();
    return old.withText(value.toUtf8(), now, {"ENCODING", "CHARSET"}, encoded);
}

qsizetype VCardEdit::endOfCard() const
{
    // Searches from the back to find the last END. With no END it returns the list's size, so new
    // lines go after everything.
    for (qsizetype i = lines_.size() - 1; i >= 0; --i) {
        if (lines_[i].property && lines_[i].property->name() == "END")
            return i;
    }
    return lines_.size();
}

void VCardEdit::setField(Field field, const QString &was, const QString &now)
{
    // The lines the field was read from: for a name every FN and N (a renamed contact keeps no
    // old structured name), for an address the ADR and LABEL that gave it, else the first
    // property with the old value.
    QList<qsizetype> from;
    // For a name, every FN and N line is taken. For an address, every ADR or LABEL line whose
    // value or LABEL parameter equals was is taken. Otherwise only the first match is taken, hence
    // the break. An empty was matches nothing here.
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const std::optional<VCardProperty> &property = lines_[i].property;
        if (!property)
            continue;
        const QByteArray &name = property->name();
        if (field == Nome) {
            if (name == "FN" || name == "N")
                from << i;
        } else if (field == Indirizzo) {
            if ((name == "ADR" || name == "LABEL") && !was.isEmpty() &&
                (readValue(*property) == was || VCardProperty::unescapeParameter(QString::fromUtf8(
                                                    property->parameter("LABEL"))) == was))
                from << i;
        } else if (name == PropertyOf[field] && !was.isEmpty() && readValue(*property) == was) {
            from << i;
            break;
        }
    }
    QList<QByteArray> replacement;
    // A single matched TEL or EMAIL line is rewritten in place and keeps its parameters; every
    // other non-empty value regenerates the field's lines. An empty value adds nothing, and the
    // user labels of the removed lines are removed with them.
    if (from.size() == 1 && !now.isEmpty() && (field == Telefono || field == Email))
        replacement = {VCardWriter::folded(edited(*lines_[from.first()].property, now))};
    else if (!now.isEmpty())
        replacement = made(field, now);
    if (now.isEmpty())
        from = withLabels(from);
    qsizetype at = from.isEmpty() ? endOfCard() : from.first();
    for (qsizetype i = from.size() - 1; i >= 0; --i)
        lines_.removeAt(from[i]);
    for (const QByteArray &raw : replacement)
        lines_.insert(at++, Line{raw, VCardProperty::parse(logical(raw))});
}

QList<qsizetype> VCardEdit::withLabels(const QList<qsizetype> &lines) const
{
    // The user's own label of a line (X-ABLABEL right after it, or of its group) goes with it:
    // left behind, it would label whatever line a reader takes it for.
    const auto isLabel = [this](qsizetype i) {
        return lines_[i].property && lines_[i].property->name() == "X-ABLABEL";
    };
    const auto groupOf = [this](qsizetype i) {
        const QByteArray raw = logical(lines_[i].raw);
        const qsizetype end = raw.indexOf(':');
        // The group is the name's prefix before '.', but only when the dot comes before any ';'
        // and ':'. "item1.X-ABLABEL:Casa" gives "ITEM1", while "TEL;X=a.b:1" gives no group.
        const qsizetype dot = raw.left(end < 0 ? raw.size() : end).indexOf('.');
        const qsizetype semicolon = raw.indexOf(';');
        return dot < 0 || (semicolon >= 0 && semicolon < dot) ? QByteArray()
                                                              : raw.left(dot).toUpper();
    };
    QList<qsizetype> all;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (lines.contains(i)) {
            all << i;
            continue;
        }
        if (!isLabel(i))
            continue;
        const QByteArray group = groupOf(i);
        // An ungrouped label goes only with the removed line directly above it. A grouped label
        // goes when any removed line has the same group, compared in upper case.
        const bool labelsOne =
            group.isEmpty() ? !all.isEmpty() && all.last() == i - 1 && lines.contains(i - 1)
                            : std::any_of(lines.cbegin(), lines.cend(),
                                          [&](qsizetype line) { return groupOf(line) == group; });
        if (labelsOne)
            all << i;
    }
    return all;
}

void VCardEdit::addExtra(Field field, const QString &value)
{
    if (value.isEmpty())
        return;
    QList<QByteArray> extra;
    if (field == Nome) {
        // An extra name becomes NICKNAME and does not add another FN.
        extra << (QStringLiteral("NICKNAME:") + VCardWriter::escapeText(value)).toUtf8() + "\r\n";
    } else {
        for (const QByteArray &raw : made(field, value)) {
            // One more address is its ADR; the LABEL beside it would be read as the address.
            if (!(field == Indirizzo && logical(raw).startsWith("LABEL")))
                extra << raw;
        }
    }
    // Extra lines go, in order, just before the last END.
    qsizetype at = endOfCard();
    for (const QByteArray &raw : extra)
        lines_.insert(at++, Line{raw, VCardProperty::parse(logical(raw))});
}

QByteArray VCardEdit::text() const
{
    // Untouched lines come back exactly as read, apart from the CRLF added to a last line that had
    // no line end.
    QByteArray card;
    for (const Line &line : lines_)
        card += line.raw;
    return card;
}
