// SPDX-License-Identifier: GPL-3.0-or-later
#include "VCardProperty.h"

#include "TextDecoding.h"

namespace {

// A name in capitals; the names most lines have are shared, not made again for each line.
QByteArray upperOf(QByteArrayView name, const QByteArrayList &common)
{
    // Returns the matching entry of the list itself rather than a new array, so a common name
    // shares the list's data instead of allocating a fresh uppercased copy for each line.
    for (const QByteArray &known : common) {
        if (name.size() == known.size() && name.compare(known, Qt::CaseInsensitive) == 0)
            return known;
    }
    // A name outside the list is copied and put in capitals: "x-custom" gives "X-CUSTOM".
    return name.toByteArray().toUpper();
}

QByteArray upperName(QByteArrayView name)
{
    static const QByteArrayList common = {"BEGIN", "END",   "VERSION", "FN",  "N",    "ADR",
                                          "TEL",   "EMAIL", "UID",     "ORG", "NOTE", "LABEL"};
    return upperOf(name, common);
}

QByteArray upperParameterName(QByteArrayView name)
{
    static const QByteArrayList common = {"TYPE",  "ENCODING", "CHARSET",    "PREF",
                                          "VALUE", "LABEL",    "X-LINEBREAK"};
    return upperOf(name, common);
}

} // namespace

std::optional<VCardProperty> VCardProperty::parse(const QByteArray &line)
{
    VCardProperty property;
    qsizetype i = 0;
    // The name ends at the first ';' (parameters follow) or ':' (the value follows).
    while (i < line.size() && line.at(i) != ';' && line.at(i) != ':')
        ++i;
    // A line with neither separator, such as a blank line or a stray run of base64, is no
    // property.
    if (i == line.size())
        return std::nullopt;
    // "item1.TEL" as some phones write it: the group does not matter here.
    QByteArrayView name = QByteArrayView(line).first(i).trimmed();
    // The group is everything before the last dot, so "a.item1.TEL" gives group "a.item1" and name
    // "TEL".
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        property.group_ = name.first(dot).toByteArray();
    // Without a dot, lastIndexOf gives -1, so the slice starts at 0 and the whole name is kept.
    name = name.sliced(name.lastIndexOf('.') + 1);
    property.name_ = upperName(name);

    // The earlier check guarantees i is inside the line here, and each later pass reaches here
    // only after stopping on a ';' or ':'.
    while (line.at(i) == ';') {
        const qsizetype start = ++i;
        bool quoted = false;
        // Inside double quotes ';' and ':' belong to the parameter, so LABEL="Via Roma; 3" stays
        // one parameter.
        while (i < line.size() && (quoted || (line.at(i) != ';' && line.at(i) != ':'))) {
            if (line.at(i) == '"')
                quoted = !quoted;
            ++i;
        }
        // An unclosed quote, or parameters with no colon after them, run to the end of the line
        // and make the line no property.
        if (i == line.size())
            return std::nullopt;
        // Views of the line until a part is kept: one copy of each, not one for each step.
        const QByteArrayView parameter = QByteArrayView(line).sliced(start, i - start).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        // Only the parameter name is put in capitals. The value keeps its case.
        QByteArray name =
            upperParameterName((equals < 0 ? parameter : parameter.first(equals)).trimmed());
        QByteArrayView value =
            equals < 0 ? QByteArrayView() : parameter.sliced(equals + 1).trimmed();
        if (equals < 0) {
            // vCard 2.1 allows bare values: "TEL;CELL;PREF", "NOTE;QUOTED-PRINTABLE".
            const bool encoding =
                name == "QUOTED-PRINTABLE" || name == "BASE64" || name == "8BIT" || name == "7BIT";
            // A bare parameter becomes a pair: "TEL;CELL" gives (TYPE, CELL), and
            // "NOTE;QUOTED-PRINTABLE" gives (ENCODING, QUOTED-PRINTABLE).
            property.parameters_.append(
                {encoding ? QByteArrayLiteral("ENCODING") : QByteArrayLiteral("TYPE"), name});
        } else {
            // Quotes are stripped only when they open and close the value. Escapes inside them
            // stay for unescapeParameter.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.sliced(1, value.size() - 2);
            property.parameters_.append({name, value.toByteArray()});
        }
        // rawParameters_ stays index for index with parameters_, which withValue relies on to
        // write a parameter back as the line had it.
        property.rawParameters_.append(parameter.toByteArray());
    }
    property.value_ = line.mid(i + 1);
    return property;
}

QByteArray VCardProperty::withValue(const QByteArray &value, const QList<QByteArrayView> &dropped,
                                    bool spelledOut) const
{
    QByteArray line = group_.isEmpty() ? name_ : group_ + '.' + name_;
    for (qsizetype i = 0; i < parameters_.size(); ++i) {
        const auto &[key, text] = parameters_.at(i);
        // Keys are stored in capitals, so the names in `dropped` only match when they are given in
        // capitals.
        if (dropped.contains(QByteArrayView(key)))
            continue;
        line += ';';
        // Without spelledOut, each parameter is copied as written, so a bare "CELL" stays bare.
        if (!spelledOut) {
            line += rawParameters_.at(i);
            continue;
        }
        // A value holding a separator is quoted so the line parses back the same, except TYPE,
        // whose comma list ("WORK,VOICE") is written plain.
        const bool quoted = text.contains(',') || text.contains(';') || text.contains(':');
        line += key + '=' + (quoted && key != "TYPE" ? '"' + text + '"' : text);
    }
    return line + ':' + value;
}

QByteArray VCardProperty::withText(const QByteArray &value, const QString &plain,
                                   QList<QByteArrayView> dropped, bool spelledOut) const
{
    // Any old mark is dropped, and a new one is computed from `plain`, so the mark always matches
    // the new text.
    dropped << "X-LINEBREAK";
    QByteArray line = withValue({}, dropped, spelledOut);
    // With an empty value, the line ends in the colon, so removing it lets the mark go in before
    // the colon is written again.
    line.chop(1); // the colon
    return line + lineBreakParameter(plain).toUtf8() + ':' + value;
}

namespace {

// The kind of each line break of a text, in order: CR LF, a lone CR or a lone LF, each one
// break, as the escaped value writes each one "\n".
QList<QLatin1StringView> lineBreakKinds(const QString &text)
{
    QList<QLatin1StringView> kinds;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n') {
            kinds << QLatin1StringView("LF");
        } else if (text.at(i) == u'\r') {
            const bool pair = i + 1 < text.size() && text.at(i + 1) == u'\n';
            kinds << (pair ? QLatin1StringView("CRLF") : QLatin1StringView("CR"));
            // The LF of a CR LF pair is skipped, so the pair counts as one break.
            i += pair ? 1 : 0;
        }
    }
    return kinds;
}

} // namespace

QString VCardProperty::lineBreakParameter(const QString &plain)
{
    // A text with no CR has only LF breaks or none, and those read back from "\n" without a mark.
    if (!plain.contains(u'\r'))
        return {}; // LF alone, or no break: what "\n" reads as everywhere
    // For "a\r\nb\nc\nd" the kinds are CRLF, LF, LF. The trailing repeat is removed, giving
    // ";X-LINEBREAK=CRLF,LF".
    QList<QLatin1StringView> kinds = lineBreakKinds(plain);
    // The last kind stands for every break after it, so a text of one kind is marked with that
    // kind alone, as earlier versions marked a text of CR LF breaks.
    while (kinds.size() > 1 && kinds.at(kinds.size() - 2) == kinds.last())
        kinds.removeLast();
    QString parameter = QStringLiteral(";X-LINEBREAK=");
    for (qsizetype i = 0; i < kinds.size(); ++i)
        parameter += (i > 0 ? QStringLiteral(",") : QString()) + kinds.at(i);
    return parameter;
}

QString VCardProperty::withLineBreaks(QString text) const
{
    // The mark is put in capitals, so "crlf" is read as CRLF.
    const QByteArray mark = parameter("X-LINEBREAK").toUpper();
    if (mark.isEmpty() || (!text.contains(u'\n') && !text.contains(u'\r')))
        return text;
    QList<QString> kinds;
    // One unknown item leaves the whole text as it reads, not just that break.
    for (const QByteArray &kind : mark.split(',')) {
        const QByteArray name = kind.trimmed();
        if (name != "CRLF" && name != "CR" && name != "LF")
            return text; // a mark of some other writer's meaning: the breaks as they read
        kinds << (name == "CRLF" ? QStringLiteral("\r\n")
                  : name == "CR" ? QStringLiteral("\r")
                                 : QStringLiteral("\n"));
    }
    QString rewritten;
    rewritten.reserve(text.size() + text.size() / 8);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            rewritten += c;
            continue;
        }
        // CR LF in the text is one break, matching how lineBreakKinds counted it.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        // Break n takes kind n, and the last kind once the list runs out. With "CRLF,LF", the
        // first break becomes CR LF and every later one LF.
        rewritten += kinds.at(qMin(breaks++, kinds.size() - 1));
    }
    return rewritten;
}

// Returns the first parameter whose stored, capitalised key equals `name` exactly, so `name` must
// be in capitals.
QByteArray VCardProperty::parameter(QByteArrayView name) const
{
    for (const auto &[key, value] : parameters_) {
        if (key == name)
            return value;
    }
    return {};
}

bool VCardProperty::hasType(QByteArrayView type) const
{
    // Every TYPE parameter is searched, so "TYPE=WORK;TYPE=CELL" has both types.
    for (const auto &[key, value] : parameters_) {
        if (key != "TYPE")
            continue;
        // Each item as a view of the value: no list made for a question asked of every line.
        for (qsizetype from = 0; from <= value.size();) {
            qsizetype comma = value.indexOf(',', from);
            if (comma < 0)
                comma = value.size();
            const QByteArrayView each = QByteArrayView(value).sliced(from, comma - from).trimmed();
            if (each.compare(type, Qt::CaseInsensitive) == 0)
                return true;
            from = comma + 1;
        }
    }
    return false;
}

int VCardProperty::preference() const
{
    bool ok = false;
    // A PREF of zero, a negative one or one that is not a number falls through to the TYPE check.
    const int pref = parameter("PREF").toInt(&ok);
    if (ok && pref >= 1)
        return pref;
    // hasType ignores case, so "TYPE=pref" and a bare "PREF" (stored as TYPE) both give 1. PREF=2
    // gives 2, and a property with no preference gives 101.
    return hasType("PREF") ? 1 : 101;
}

bool VCardProperty::hasForeignCharset() const
{
    // Put in capitals first, so "utf-8" and "utf8" both count as UTF-8.
    const QByteArray charset = parameter("CHARSET").toUpper();
    return !charset.isEmpty() && charset != "UTF-8" && charset != "UTF8";
}

QString VCardProperty::decodedValue(qint64 line) const
{
    const QByteArray encoding = parameter("ENCODING").toUpper();
    QByteArray bytes = value_;
    // Quoted-printable is decoded from the raw bytes. Base64 is trimmed first, since folded data
    // may carry spaces at its ends.
    if (encoding == "QUOTED-PRINTABLE")
        bytes = TextDecoding::quotedPrintable(value_);
    else if (encoding == "B" || encoding == "BASE64")
        bytes = QByteArray::fromBase64(value_.trimmed());
    return TextDecoding::fromCharset(bytes, parameter("CHARSET"), line);
}

QString VCardProperty::unescape(const QString &text, int version)
{
    // A text with no backslash has nothing to unescape and is returned as it is.
    if (!text.contains(u'\\'))
        return text;
    QString plain;
    plain.reserve(text.size());
    qsizetype from = 0;
    // The loop stops when a backslash is the last character, and the final append below keeps that
    // backslash as text.
    for (qsizetype i = text.indexOf(u'\\'); i >= 0 && i + 1 < text.size();
         i = text.indexOf(u'\\', from)) {
        const QChar next = text.at(i + 1);
        // 2.1 writers escape as 3.0 does; a backslash before any other character is text
        // there ("C:\dati").
        if (version <= 2 && !QStringView(u";,\\nN").contains(next)) {
            // The backslash is kept as text and scanning resumes at the next character, so
            // "C:\dati" stays "C:\dati".
            plain += QStringView(text).mid(from, i + 1 - from);
            from = i + 1;
            continue;
        }
        plain += QStringView(text).mid(from, i - from);
        // "\n" and "\N" become a line break, and any other escaped character stands for itself, so
        // "\," gives ",". In 3.0 and 4.0 "\x" gives "x".
        plain += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        from = i + 2;
    }
    plain += QStringView(text).mid(from);
    return plain;
}

QStringList VCardProperty::components(const QString &text)
{
    // With no escapes, a plain split is enough: "a;b;" gives "a", "b", "".
    if (!text.contains(u'\\'))
        return text.split(u';');
    QStringList parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a backslash is skipped, so "\;" does not split the value and stays
        // escaped in its part.
        if (text.at(i) == u'\\')
            ++i; // the escaped character belongs to the part
        else if (text.at(i) == u';') {
            parts << text.mid(from, i - from);
            from = i + 1;
        }
    }
    // The last part is always added, so an empty text gives one empty part.
    parts << text.mid(from);
    return parts;
}

QStringList VCardProperty::listItems(const QString &text)
{
    QStringList items;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\\')
            ++i;
        else if (text.at(i) == u',') {
            items << text.mid(from, i - from);
            from = i + 1;
        }
    }
    items << text.mid(from);
    return items;
}

QString VCardProperty::unescapeParameter(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        // RFC 6868: "^^" gives "^", "^n" gives a line break and "^'" gives a double quote. A caret
        // before anything else is kept as text.
        if (c == u'^' && (next == u'^' || next == u'n' || next == u'\'')) {
            plain += next == u'n' ? QChar(u'\n') : next == u'\'' ? QChar(u'"') : next;
            ++i;
        } else if (c == u'\\' && (next == u'\\' || next == u'n' || next == u'N' || next == u',' ||
                                  next == u';')) {
            plain += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
            ++i;
        } else {
            plain += c;
        }
    }
    return plain;
}
