// SPDX-License-Identifier: GPL-3.0-or-later
#include "CsvContactSource.h"

#include "FormatError.h"
#include "FormulaGuard.h"
#include "InputLines.h"

CsvContactSource::CsvContactSource(InputLines &lines) : lines_(lines), csv_(lines)
{
    if (!csv_.nextRow(header_))
        throw FormatError(QStringLiteral("il file è vuoto: manca la riga di intestazione."));
    ownFormat_ = header_ == QStringList{"Nome", "Indirizzo", "Telefono", "e-Mail"};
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
        {"home address", "home address 2", "home city", "home state", "home zipcode",
         "home country"},
        {"work address", "work address 2", "work city", "work state", "work zipcode",
         "work country"},
        {"indirizzo abitazione", "indirizzo abitazione 2", "città abitazione",
         "provincia abitazione", "cap abitazione", "nazione abitazione"},
        {"indirizzo ufficio", "indirizzo ufficio 2", "città ufficio", "provincia ufficio",
         "cap ufficio", "nazione ufficio"},
        {"address 1 - street", "address 1 - city", "address 1 - region", "address 1 - postal code",
         "address 1 - country"},
    });
    otherAddress_ = columns({"other street", "altra via", "address 2 - formatted",
                             "address 2 - street", "address 3 - formatted", "address 3 - street"});

    phone_ =
        columns({"telefono",           "phone 1 - value",     "primary phone",    "mobile phone",
                 "business phone",     "home phone",          "work phone",       "mobile number",
                 "cellulare",          "numero cellulare",    "telefono (uff.)",  "telefono (ab.)",
                 "telefono ufficio",   "telefono abitazione", "telefono casa",    "phone",
                 "phone 2 - value",    "phone 3 - value",     "business phone 2", "home phone 2",
                 "other phone",        "telefono (uff.) 2",   "telefono (ab.) 2", "altro telefono",
                 "telefono principale"});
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
    QStringList row;
    while (csv_.nextRow(row)) {
        if (row.join(QString()).isEmpty())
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

        record.indirizzo = firstOf(row, wholeAddress_); // one column: as written, spaces and all
        if (record.indirizzo.isEmpty()) {
            QStringList addresses;
            for (const Group &group : addressParts_) {
                QStringList parts;
                for (const int column : group) {
                    if (!row.value(column).trimmed().isEmpty())
                        parts << row.value(column).trimmed();
                }
                if (!parts.isEmpty())
                    addresses << parts.join(QStringLiteral(", "));
            }
            record.indirizzo = addresses.join(QStringLiteral("; "));
        }
        record.leftOut[ContactRecord::ExtraAddresses] = filled(row, otherAddress_);

        const QStringList phones = valuesOf(row, phone_);
        record.telefono = phones.value(0);
        record.leftOut[ContactRecord::ExtraPhones] =
            int(qMax<qsizetype>(phones.size() - 1, 0)) + filled(row, otherPhone_);
        const QStringList emails = valuesOf(row, email_);
        record.email = emails.value(0);
        record.leftOut[ContactRecord::ExtraEmails] = int(qMax<qsizetype>(emails.size() - 1, 0));
        record.leftOut[ContactRecord::Notes] = filled(row, notes_);
        record.leftOut[ContactRecord::Others] = filled(row, others_);
        if (ownFormat_) {
            for (QString *field :
                 {&record.nome, &record.indirizzo, &record.telefono, &record.email})
                *field = FormulaGuard::restored(*field);
        }
        return true;
    }
    return false;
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

QStringList CsvContactSource::valuesOf(const QStringList &row, const QList<int> &columns)
{
    QStringList values;
    for (const int column : columns) {
        // Google Contacts puts several values in one cell: "+39 02 1234 ::: +39 333 5678".
        const QString cell = row.value(column);
        if (!cell.contains(QLatin1StringView(" ::: "))) {
            if (!cell.isEmpty())
                values << cell;
            continue;
        }
        for (const QString &value : cell.split(QLatin1StringView(" ::: "))) {
            if (!value.isEmpty())
                values << value;
        }
    }
    return values;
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
