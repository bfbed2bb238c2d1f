#include "CsvContactSource.h"

#include "FormatError.h"
#include "FormulaGuard.h"
#include "InputLines.h"

namespace {

// Google Contacts puts several values in one cell: "+39 02 1234 ::: +39 333 5678".
QString firstValue(const QString &cell)
{
    const qsizetype separator = cell.indexOf(QLatin1StringView(" ::: "));
    return separator < 0 ? cell : cell.left(separator);
}

} // namespace

CsvContactSource::CsvContactSource(InputLines &lines) : lines_(lines), csv_(lines)
{
    if (!csv_.nextRow(header_))
        throw FormatError(QStringLiteral("il file è vuoto: manca la riga di intestazione."));
    ownFormat_ = header_ == QStringList{"Nome", "Indirizzo", "Telefono", "e-Mail"};
    for (QString &name : header_)
        name = name.trimmed().toLower();

    // "Nome" alone is the whole name (our own files); beside "Cognome" it is the given name.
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
    address_ = groups(
        {{"indirizzo"},
         {"address 1 - formatted"},
         {"home address", "home address 2", "home city", "home state", "home zipcode",
          "home country"},
         {"home street", "home city", "home state", "home postal code", "home country/region"},
         {"business street", "business city", "business state", "business postal code",
          "business country/region"},
         {"work address", "work address 2", "work city", "work state", "work zipcode",
          "work country"},
         {"address 1 - street", "address 1 - city", "address 1 - region", "address 1 - postal code",
          "address 1 - country"},
         {"address"}});
    phone_ = columns({"telefono", "phone 1 - value", "primary phone", "mobile phone",
                      "business phone", "home phone", "work phone", "mobile number", "cellulare",
                      "telefono casa", "telefono ufficio", "phone", "phone 2 - value"});
    email_ = columns({"e-mail", "email", "e-mail 1 - value", "e-mail address", "primary email",
                      "posta elettronica", "indirizzo e-mail", "e-mail 2 - value",
                      "e-mail 2 address", "secondary email"});

    if (fullName_.isEmpty() && givenName_.isEmpty() && familyName_.isEmpty())
        throw FormatError(QStringLiteral("riga %1: intestazione non riconosciuta, manca una "
                                         "colonna per il nome (Nome, Name, First Name...).")
                              .arg(csv_.rowLine()));
}

bool CsvContactSource::next(ContactRecord &record)
{
    QStringList row;
    while (csv_.nextRow(row)) {
        if (row.join(QString()).isEmpty())
            continue; // a blank line is no record
        record = ContactRecord();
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
        record.indirizzo = firstOf(row, address_);
        record.telefono = firstValue(firstOf(row, phone_));
        record.email = firstValue(firstOf(row, email_));
        if (ownFormat_) {
            for (QString *field :
                 {&record.nome, &record.indirizzo, &record.telefono, &record.email})
                *field = FormulaGuard::restored(*field);
        }
        record.number = ++records_;
        record.line = csv_.rowLine();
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

QString CsvContactSource::firstOf(const QStringList &row, const QList<Group> &groups)
{
    for (const Group &group : groups) {
        if (group.size() == 1 && !row.value(group.first()).isEmpty())
            return row.value(group.first()); // one column: as written, spaces and all
        QStringList parts;
        for (const int column : group) {
            if (!row.value(column).trimmed().isEmpty())
                parts << row.value(column);
        }
        if (!parts.isEmpty())
            return parts.join(QStringLiteral(", "));
    }
    return {};
}
