// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvContactSource.h"

#include "FormatError.h"
#include "FormulaGuard.h"
#include "InputLines.h"
#include "VCardProperty.h"
#include "VCardWriter.h"

#include <algorithm>

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char *word) { return text.contains(QString::fromUtf8(word)); });
}

// The kinds of number a phone column holds, from its header.
QByteArray phoneTypes(const QString &header)
{
    QByteArrayList types;
    if (containsAny(header, {"business", "work", "company", "uff", "lavoro", "società"}))
        types << "WORK";
    if (containsAny(header, {"home", "casa", "(ab.)", " ab.", "abitazione"}))
        types << "HOME";
    if (containsAny(header, {"mobile", "cell"}))
        types << "CELL";
    if (header.contains(QLatin1StringView("fax")))
        types << "FAX";
    if (containsAny(header, {"pager", "cercapersone"}))
        types << "PAGER";
    if (header.contains(QLatin1StringView("car ")))
        types << "CAR";
    if (header.contains(QLatin1StringView("isdn")))
        types << "ISDN";
    if (types.isEmpty() || types == QByteArrayList{"WORK"} || types == QByteArrayList{"HOME"})
        types << "VOICE";
    return types.join(',');
}

// A header as the name of a property of its own: "X-" and its letters and digits.
QByteArray ownProperty(const QString &header)
{
    QByteArray name = "X-";
    for (const QChar c : header.normalized(QString::NormalizationForm_KD)) {
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            name += char(c.toUpper().unicode());
        else if (!name.endsWith('-'))
            name += '-';
    }
    while (name.endsWith('-') && name.size() > 2)
        name.chop(1);
    return name.size() > 2 ? name : QByteArray("X-COLONNA");
}

// A label as a value of TYPE, where quotes, commas, colons and semicolons would end it.
QString asTypeValue(const QString &label)
{
    QString value = label;
    for (QChar &c : value) {
        if (c == u'"' || c == u',' || c == u':' || c == u';' ||
            c.category() == QChar::Other_Control)
            c = u' ';
    }
    return value.simplified();
}

} // namespace

CsvContactSource::CsvContactSource(InputLines &lines) : lines_(lines), csv_(lines)
{
    if (!csv_.nextRow(header_))
        throw FormatError(QStringLiteral("il file è vuoto: manca la riga di intestazione."));
    ownFormat_ = header_ == QStringList{"Nome", "Indirizzo", "Telefono", "e-Mail"};
    headerAsWritten_ = header_;
    for (QString &name : header_)
        name = name.trimmed().toLower();

    // "Nome" alone is the whole name (our own files); beside "Cognome" it is the given name, as
    // Outlook and Thunderbird in Italian and most spreadsheets write it.
    const bool italianPair = header_.contains(QLatin1StringView("cognome"));
    fullName_ =
        columns({"name", "display name", "full name", "nome completo", "nome visualizzato"});
    if (!italianPair)
        fullName_ = columns({"nome"}) + fullName_;
    givenName_ = columns({"given name", "first name"});
    if (italianPair)
        givenName_ += columns({"nome"});
    middleName_ = columns({"additional name", "middle name", "secondo nome"});
    familyName_ = columns({"family name", "last name", "cognome"});
    company_ = columns({"company", "organization", "organization 1 - name", "organization name",
                        "società", "organizzazione", "azienda"});

    wholeAddress_ = columns({"indirizzo", "address", "address 1 - formatted"});
    // Home first, then work; a program's sets all begin with their street column.
    addressParts_ = groups({
        {"home street", "home street 2", "home street 3", "home city", "home state",
         "home postal code", "home country/region"},
        {"business street", "business street 2", "business street 3", "business city",
         "business state", "business postal code", "business country/region"},
        {"via (ab.)", "via (ab.) 2", "via (ab.) 3", "città (ab.)", "provincia (ab.)", "cap (ab.)",
         "paese/area geografica (ab.)", "paese (ab.)"},
        {"via (uff.)", "via (uff.) 2", "via (uff.) 3", "città (uff.)", "provincia (uff.)",
         "cap (uff.)", "paese/area geografica (uff.)", "paese (uff.)"},
    });
    // Thunderbird's groups share their city and state columns with Outlook's: a header that has
    // Outlook's streets is Outlook's, and only its groups apply.
    if (addressParts_.isEmpty())
        addressParts_ = groups({
            {"home address", "home address 2", "home city", "home state", "home zipcode",
             "home country"},
            {"work address", "work address 2", "work city", "work state", "work zipcode",
             "work country"},
        });
    addressParts_ += groups({
        {"indirizzo abitazione", "indirizzo abitazione 2", "città abitazione",
         "provincia abitazione", "cap abitazione", "nazione abitazione"},
        {"indirizzo ufficio", "indirizzo ufficio 2", "città ufficio", "provincia ufficio",
         "cap ufficio", "nazione ufficio"},
        {"address 1 - street", "address 1 - city", "address 1 - region", "address 1 - postal code",
         "address 1 - country"},
    });
    otherAddress_ = columns({"other street", "altra via", "address 2 - formatted",
                             "address 2 - street", "address 3 - formatted", "address 3 - street"});

    phone_ = columns({"telefono",
                      "phone 1 - value",
                      "primary phone",
                      "mobile phone",
                      "business phone",
                      "home phone",
                      "work phone",
                      "mobile number",
                      "cellulare",
                      "numero cellulare",
                      "telefono (uff.)",
                      "telefono (ab.)",
                      "telefono ufficio",
                      "telefono abitazione",
                      "telefono casa",
                      "phone",
                      "phone 2 - value",
                      "phone 3 - value",
                      "business phone 2",
                      "home phone 2",
                      "other phone",
                      "telefono (uff.) 2",
                      "telefono (ab.) 2",
                      "altro telefono",
                      "telefono principale",
                      "company main phone",
                      "telefono principale società",
                      "tel. casa",
                      "tel. ufficio",
                      "telefono ab.",
                      "telefono uff."});
    // Never taken for Telefono: a fax or a pager number would be called in vain.
    otherPhone_ =
        columns({"business fax", "home fax", "other fax", "fax number", "pager", "pager number",
                 "fax (uff.)", "fax (ab.)", "numero fax", "numero cercapersone", "cercapersone"});
    email_ = columns({"e-mail", "email", "e-mail 1 - value", "e-mail address", "primary email",
                      "posta elettronica", "indirizzo e-mail", "indirizzo posta elettronica",
                      "email principale", "e-mail 2 - value", "e-mail 2 address", "secondary email",
                      "email secondaria", "indirizzo posta elettronica 2", "e-mail 3 - value",
                      "e-mail 3 address", "indirizzo posta elettronica 3"});
    notes_ = columns({"notes", "note"});
    others_ = columns({"birthday", "compleanno", "web page", "web page 1", "web page 2",
                       "pagina web", "pagina web 1", "pagina web 2", "website 1 - value",
                       "job title", "posizione", "qualifica", "department", "reparto"});

    // The columns the four fields are taken from; a group of address columns with nothing in
    // it has no cell to keep either, so every group counts.
    for (const QList<int> *used :
         {&fullName_, &givenName_, &middleName_, &familyName_, &phone_, &email_})
        fieldColumns_.unite(QSet<int>(used->cbegin(), used->cend()));
    nameColumns_ = fullName_ + givenName_ + middleName_ + familyName_;
    for (const Group &group : addressParts_)
        fieldColumns_.unite(QSet<int>(group.cbegin(), group.cend()));

    if (fullName_.isEmpty() && givenName_.isEmpty() && familyName_.isEmpty() && company_.isEmpty())
        throw FormatError(QStringLiteral("riga %1: intestazione non riconosciuta, manca una "
                                         "colonna per il nome (Nome, Name, First Name...).")
                              .arg(csv_.rowLine()));
}

QString CsvContactSource::readingNote() const
{
    return csv_.readAsWindows1252()
               ? QStringLiteral("Il file non è UTF-8: letto come Windows-1252 (la codifica di "
                                "Outlook ed Excel).\n")
               : QString();
}

bool CsvContactSource::next(ContactRecord &record)
{
    QStringList &row = row_; // its room kept from row to row
    while (csv_.nextRow(row)) {
        if (std::all_of(row.cbegin(), row.cend(),
                        [](const QString &cell) { return cell.isEmpty(); }))
            continue; // a blank line is no record
        record = ContactRecord();
        record.number = ++records_;
        record.line = csv_.rowLine();
        // A field too many means a separator or a quote gone astray: which value belongs to
        // which column cannot be told, so the row is refused rather than taken shifted. Empty
        // fields after the last column, as some spreadsheets add, are no harm.
        if (row.size() > header_.size() && !row.mid(header_.size()).join(QString()).isEmpty()) {
            record.problem = QStringLiteral("ha %1 campi, l'intestazione %2.")
                                 .arg(row.size())
                                 .arg(header_.size());
            return true;
        }

        if (ownFormat_ && takeOwnRow(row, record))
            return true;

        record.nome = firstOf(row, fullName_);
        if (record.nome.trimmed().isEmpty()) {
            QStringList words;
            for (const QList<int> *part : {&givenName_, &middleName_, &familyName_}) {
                const QString word = firstOf(row, *part).trimmed();
                if (!word.isEmpty())
                    words << word;
            }
            record.nome = words.join(u' ');
        }
        const int companies = filled(row, company_);
        if (record.nome.trimmed().isEmpty())
            record.nome = firstOf(row, company_); // a firm saved under its name only
        else
            record.leftOut[ContactRecord::Companies] = companies;

        // The columns the four fields came from, by their headers, for the import report.
        const auto headersOf = [this, &row](const QList<int> &columns) {
            QStringList names;
            for (const int column : columns) {
                if (!row.value(column).trimmed().isEmpty())
                    names << headerAsWritten_.value(column);
            }
            return names.join(QStringLiteral(", "));
        };
        record.fieldFrom[0] = headersOf(nameColumns_);
        if (record.fieldFrom[0].isEmpty())
            record.fieldFrom[0] = headersOf(company_);
        int usedAddress = -1; // the one column of a whole address the field came from
        // The structured name goes with the name it makes.
        const QString family = firstOf(row, familyName_).trimmed();
        const QString given = firstOf(row, givenName_).trimmed();
        const QString middle = firstOf(row, middleName_).trimmed();
        if (!ownFormat_ && !(family + given + middle).isEmpty())
            record.kept.append(
                {KeptProperty::FollowsNome, record.nome,
                 QStringLiteral("N:%1;%2;%3;;")
                     .arg(VCardWriter::escapeText(family), VCardWriter::escapeText(given),
                          VCardWriter::escapeText(middle))
                     .toUtf8(),
                 3});

        // One address, as written in one column, else from the first group of columns that has
        // one (home before work); the other groups are kept as addresses of their own.
        for (const int column : wholeAddress_) {
            if (!row.value(column).isEmpty()) {
                record.indirizzo = row.value(column);
                record.fieldFrom[1] = headerAsWritten_.value(column);
                usedAddress = column;
                break;
            }
        }
        for (const Group &group : addressParts_) {
            QStringList parts;
            for (const int column : group) {
                if (!row.value(column).trimmed().isEmpty())
                    parts << row.value(column).trimmed();
            }
            if (parts.isEmpty())
                continue;
            const QString address = parts.join(QStringLiteral(", "));
            if (record.indirizzo.isEmpty()) {
                record.indirizzo = address;
                record.fieldFrom[1] = headersOf(group);
                continue;
            }
            ++record.leftOut[ContactRecord::ExtraAddresses];
            const QByteArray kind = keptAs(group.first());
            const QByteArray type = kind.startsWith("ADR;") ? kind.mid(4) : QByteArray();
            record.kept.append(
                {KeptProperty::DetailOnly,
                 {},
                 QStringLiteral("ADR%1%2:;;%3;;;;")
                     .arg(type.isEmpty() ? QString() : QLatin1Char(';') + QString::fromLatin1(type),
                          VCardProperty::lineBreakParameter(address),
                          VCardWriter::escapeText(address))
                     .toUtf8(),
                 3});
        }
        record.leftOut[ContactRecord::ExtraAddresses] += filled(row, otherAddress_);

        QList<int> phoneColumns;
        QStringList phoneLabels;
        const QStringList phones = primaryFirst(row, phone_, phoneColumns, phoneLabels);
        record.telefono = phones.value(0);
        record.leftOut[ContactRecord::ExtraPhones] =
            int(qMax<qsizetype>(phones.size() - 1, 0)) + filled(row, otherPhone_);
        QList<int> emailColumns;
        QStringList emailLabels;
        const QStringList emails = primaryFirst(row, email_, emailColumns, emailLabels);
        record.email = emails.value(0);
        record.fieldFrom[2] = headerAsWritten_.value(phoneColumns.value(0, -1));
        record.fieldFrom[3] = headerAsWritten_.value(emailColumns.value(0, -1));
        record.leftOut[ContactRecord::ExtraEmails] = int(qMax<qsizetype>(emails.size() - 1, 0));
        record.leftOut[ContactRecord::Notes] = filled(row, notes_);
        record.leftOut[ContactRecord::Others] = filled(row, others_);
        // Every phone and e-mail with its kind, as Google's label beside it or else its column
        // says ("* Mobile", "Work", "Mobile Phone"): the one shown in its field too, so that the
        // kind stays with the number when the field is edited. A field whose value says no more
        // than the field itself keeps no line.
        if (!ownFormat_) {
            int groups = 0;
            for (qsizetype i = 0; i < phones.size(); ++i)
                keepLabelled(record, i == 0 ? KeptProperty::Telefono : KeptProperty::DetailOnly,
                             phoneColumns[i], phoneLabels[i], phones[i], groups);
            for (qsizetype i = 0; i < emails.size(); ++i)
                keepLabelled(record, i == 0 ? KeptProperty::EMail : KeptProperty::DetailOnly,
                             emailColumns[i], emailLabels[i], emails[i], groups);
        }
        if (!ownFormat_)
            keepTheRest(row, usedAddress, record);
        if (ownFormat_) {
            for (QString *field :
                 {&record.nome, &record.indirizzo, &record.telefono, &record.email})
                *field = FormulaGuard::restored(*field);
        }
        return true;
    }
    return false;
}

bool CsvContactSource::takeOwnRow(const QStringList &row, ContactRecord &record) const
{
    // The four columns as the general reading below takes them from our own header, without
    // its search: each field from its column, the report naming the column it came from. A
    // cell of several values (" ::: ") goes the general way, which counts the extra ones.
    const QLatin1StringView several(" ::: ");
    if (row.value(2).contains(several) || row.value(3).contains(several))
        return false;
    std::array<QString *, 4> fields = {&record.nome, &record.indirizzo, &record.telefono,
                                       &record.email};
    for (int column = 0; column < 4; ++column) {
        const QString &cell = column < row.size() ? row.at(column) : QString();
        // A name of spaces only is read as none, and so is said to come from no column.
        const bool filled = column == 0 ? !cell.trimmed().isEmpty() : !cell.isEmpty();
        if (filled)
            record.fieldFrom[size_t(column)] = headerAsWritten_.at(column);
        if (column == 0 && !filled)
            continue;
        *fields[size_t(column)] = FormulaGuard::restored(cell);
    }
    return true;
}

QByteArray CsvContactSource::keptAs(int column) const
{
    const QString header = header_.value(column);
    if (containsAny(header, {"phone", "telefono", "tel.", "fax", "cellulare", "pager",
                             "cercapersone", "isdn", "telex", "callback", "mobile", "numero"}) &&
        !containsAny(header, {" - type", " - label"}))
        return "TEL;TYPE=" + phoneTypes(header);
    if (containsAny(header, {"e-mail", "email", "posta elettronica"}) &&
        !containsAny(header, {"type", "display", " - label", "tipo"}))
        return "EMAIL;TYPE=INTERNET";
    if (header == QLatin1StringView("notes") || header == QLatin1StringView("note"))
        return "NOTE";
    if (containsAny(header, {"birthday", "compleanno"}))
        return "BDAY";
    if (containsAny(header, {"anniversary", "anniversario"}))
        return "X-ANNIVERSARY";
    if (containsAny(header, {"nickname", "soprannome"}))
        return "NICKNAME";
    if (company_.contains(column))
        return "ORG";
    if (containsAny(header, {"job title", "organization title", "organization 1 - title",
                             "posizione", "qualifica"}))
        return "TITLE";
    if (containsAny(header, {"web page", "website", "pagina web", "sito web"}))
        return "URL";
    if (containsAny(header, {"categories", "categorie", "labels", "group membership"}))
        return "CATEGORIES";
    if (containsAny(header, {"home street", "home address", "indirizzo abitazione", "via (ab.)"}))
        return "ADR;TYPE=HOME";
    if (containsAny(header, {"business street", "work address", "indirizzo ufficio", "via (uff.)"}))
        return "ADR;TYPE=WORK";
    // Any other column keeps its name, as written, beside the value.
    QString written = headerAsWritten_.value(column);
    written.replace(u'"', u'\'');
    written.replace(u'\r', u' ');
    written.replace(u'\n', u' ');
    return ownProperty(header) + ";X-COLONNA=\"" + written.toUtf8() + '"';
}

void CsvContactSource::keepTheRest(const QStringList &row, int usedAddress,
                                   ContactRecord &record) const
{
    for (int column = 0; column < row.size() && column < header_.size(); ++column) {
        const QString cell = row.at(column).trimmed();
        if (fieldColumns_.contains(column) || column == usedAddress || cell.isEmpty())
            continue;
        // The types beside Google's values, read with them.
        const QString &header = header_.at(column);
        if (header.endsWith(QLatin1StringView(" - type")) ||
            header.endsWith(QLatin1StringView(" - label"))) {
            QString valueHeader = header.section(QStringLiteral(" - "), 0, 0) + " - value";
            const qsizetype value = header_.indexOf(valueHeader);
            if (phone_.contains(int(value)) || email_.contains(int(value)))
                continue;
        }
        const QByteArray property = keptAs(column);
        const bool address = property.startsWith("ADR");
        for (const QString &value : cell.split(QStringLiteral(" ::: "))) {
            const QString text = VCardWriter::escapeText(value.trimmed());
            record.kept.append(
                {KeptProperty::DetailOnly,
                 {},
                 (QString::fromUtf8(property) + VCardProperty::lineBreakParameter(value.trimmed()) +
                  u':' + (address ? QStringLiteral(";;%1;;;;").arg(text) : text))
                     .toUtf8(),
                 3});
        }
    }
}

void CsvContactSource::keepLabelled(ContactRecord &record, int field, int column,
                                    const QString &label, const QString &value, int &groups) const
{
    QString own = label;
    const bool preferred = own.startsWith(QLatin1StringView("* "));
    if (preferred)
        own.remove(0, 2);
    own = own.trimmed();
    const QString kind = own.toLower();
    QByteArray property = keptAs(column);
    const bool phone = property.startsWith("TEL");
    if (!kind.isEmpty()) {
        QByteArray types = phone ? phoneTypes(kind) : QByteArray("INTERNET");
        if (!phone && containsAny(kind, {"home", "casa", "personal"}))
            types += ",HOME";
        else if (!phone && containsAny(kind, {"work", "lavoro", "ufficio"}))
            types += ",WORK";
        // A label that names no kind vCard knows is the user's own.
        if (types == "VOICE" || types == "INTERNET") {
            if (kind == QLatin1StringView("other") || kind == QLatin1StringView("altro"))
                own.clear();
        } else {
            own.clear();
        }
        property = (phone ? "TEL;TYPE=" : "EMAIL;TYPE=") + types;
    } else {
        own.clear();
    }
    // abook reads no grouped property, nor a phone whose parameters name no kind it knows, so
    // the values the fields show stay ungrouped and the shown phone of no kind stays bare, its
    // own label on a line after it. An e-mail's own label is one more TYPE, "X-Nonna", which
    // khard and abook read; a second phone of no kind, which abook cannot read anyway, is
    // grouped with its X-ABLABEL, as Apple's and Google's own cards write it.
    const bool shown = field != KeptProperty::DetailOnly;
    const bool barePhone = shown && property == "TEL;TYPE=VOICE";
    QString line = QString::fromLatin1(property);
    if (!phone && !own.isEmpty()) {
        if (const QString type = asTypeValue(own); !type.isEmpty())
            line += QStringLiteral(",X-") + type;
        own.clear();
    }
    if (shown && own.isEmpty() &&
        (barePhone || (!preferred && line == QLatin1StringView("EMAIL;TYPE=INTERNET"))))
        return; // the field says it all
    if (barePhone)
        line = QStringLiteral("TEL");
    else if (preferred)
        line += QStringLiteral(",PREF");
    const QString group =
        own.isEmpty() || shown ? QString() : QStringLiteral("item%1.").arg(++groups);
    record.kept.append({field, shown ? value : QString(),
                        (group + line + u':' + VCardWriter::escapeText(value)).toUtf8(), 3});
    if (!own.isEmpty())
        record.kept.append(
            {KeptProperty::DetailOnly,
             {},
             (group + QStringLiteral("X-ABLABEL:") + VCardWriter::escapeText(own)).toUtf8(),
             3});
}

QStringList CsvContactSource::primaryFirst(const QStringList &row, const QList<int> &columns,
                                           QList<int> &from, QStringList &labels) const
{
    QStringList values;
    from.clear();
    labels.clear();
    qsizetype primary = -1;
    for (const int column : columns) {
        const QString &header = header_.at(column);
        QStringList types;
        if (header.endsWith(QLatin1StringView(" - value"))) {
            const QString base = header.chopped(int(QStringLiteral(" - value").size()));
            for (const char *suffix : {" - type", " - label"}) {
                const qsizetype typeColumn = header_.indexOf(base + QString::fromUtf8(suffix));
                if (typeColumn >= 0 && !row.value(typeColumn).isEmpty())
                    types = row.value(typeColumn).split(QStringLiteral(" ::: "));
            }
        }
        const QString cell = row.value(column);
        const QStringList cellValues = cell.contains(QLatin1StringView(" ::: "))
                                           ? cell.split(QStringLiteral(" ::: "))
                                           : QStringList{cell};
        for (qsizetype i = 0; i < cellValues.size(); ++i) {
            if (cellValues[i].isEmpty())
                continue;
            // Google gives one label to the values of one cell; its "* " marks the first.
            QString label =
                types.size() == 1 && i > 0 ? types.first().trimmed() : types.value(i).trimmed();
            if (i > 0 && types.size() == 1 && label.startsWith(QLatin1StringView("* ")))
                label.remove(0, 2);
            if (primary < 0 && label.startsWith(QLatin1StringView("* ")))
                primary = values.size();
            values << cellValues[i];
            from << column;
            labels << label;
        }
    }
    if (primary > 0) {
        values.move(primary, 0);
        from.move(primary, 0);
        labels.move(primary, 0);
    }
    return values;
}

QList<int> CsvContactSource::columns(std::initializer_list<const char *> names) const
{
    QList<int> found;
    for (const char *name : names) {
        const qsizetype at = header_.indexOf(QString::fromUtf8(name));
        if (at >= 0)
            found << int(at);
    }
    return found;
}

QList<CsvContactSource::Group>
CsvContactSource::groups(std::initializer_list<std::initializer_list<const char *>> sets) const
{
    QList<Group> found;
    for (const auto &names : sets) {
        // The first column of a set must be there: a city alone is no address.
        const Group group = columns(names);
        if (!group.isEmpty() && header_.indexOf(QString::fromUtf8(*names.begin())) == group.first())
            found << group;
    }
    return found;
}

QString CsvContactSource::firstOf(const QStringList &row, const QList<int> &columns)
{
    for (const int column : columns) {
        const QString value = row.value(column);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

int CsvContactSource::filled(const QStringList &row, const QList<int> &columns)
{
    int count = 0;
    for (const int column : columns) {
        if (!row.value(column).trimmed().isEmpty())
            ++count;
    }
    return count;
}
