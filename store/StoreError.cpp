// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreError.h"

#include "LockHolder.h"

#include <QStringList>

#include <sqlite3.h>

namespace {

// Returns the fixed Italian text for each number that has its own case; any other number, Reserved
// included, gets the generic database-error sentence, so every number yields some text.
QString standardDescription(int number)
{
    switch (number) {
    case StoreError::MethodNotApplicable:
        return QStringLiteral("Operazione non consentita nello stato attuale dell'agenda.");
    case StoreError::NotAnIndex:
        return QStringLiteral("Il nome indicato non è un indice della tabella Rubrica.");
    case StoreError::NoCurrentIndex:
        return QStringLiteral("Operazione non valida senza un indice corrente.");
    case StoreError::NoCurrentRecord:
        return QStringLiteral("Nessun record corrente.");
    case StoreError::FileNotFound:
        return QStringLiteral("Impossibile trovare il file dell'agenda.");
    case StoreError::DiskFull:
        return QStringLiteral("Spazio su disco insufficiente.");
    case StoreError::ReadOnly:
        return QStringLiteral("Impossibile aggiornare: il file dell'agenda o la sua cartella "
                              "sono di sola lettura.");
    case StoreError::CannotOpen:
        return QStringLiteral("Impossibile aprire il file dell'agenda: è in uso o mancano "
                              "le autorizzazioni.");
    case StoreError::RequiredName:
        return QStringLiteral("Il campo Nome non può essere vuoto.");
    case StoreError::DuplicateValue:
        return QStringLiteral("Il valore è già in un altro record e una regola dell'agenda "
                              "non permette di ripeterlo.");
    case StoreError::RequiredValue:
        return QStringLiteral("Una regola dell'agenda non permette di lasciare vuoto un campo.");
    case StoreError::RuleBroken:
        return QStringLiteral("Il record non rispetta una regola dell'agenda.");
    case StoreError::TableNotFound:
        return QStringLiteral("Impossibile trovare la tabella Rubrica nel file dell'agenda.");
    case StoreError::DiskError:
        return QStringLiteral("Errore del disco durante la lettura o la scrittura dell'agenda.");
    case StoreError::RecordDeleted:
        return QStringLiteral("Il record è stato eliminato da un'altra copia del programma, o da "
                              "un altro programma, dopo che è stato letto.");
    case StoreError::WriteConflict:
        return QStringLiteral("Il record è stato modificato da un'altra copia del programma, o da "
                              "un altro programma, dopo che è stato letto.");
    case StoreError::ActionCancelled:
        return QStringLiteral("Operazione annullata: il record modificato non è stato salvato.");
    case StoreError::NotSupported:
        return QStringLiteral("Operazione non supportata.");
    case StoreError::Locked:
        return QStringLiteral("Impossibile aggiornare: l'agenda è bloccata da un altro "
                              "programma o da un'altra copia di QuindoloAgenda.");
    case StoreError::FieldNotFound:
        return QStringLiteral("Campo non trovato nella tabella Rubrica.");
    case StoreError::UnrecognizedFormat:
        return QStringLiteral("Formato di database non riconosciuto: il file non è un'agenda "
                              "valida oppure è danneggiato.");
    default:
        return QStringLiteral("Errore del database.");
    }
}

// Maps in two passes. Exact extended codes come first: SQLITE_CONSTRAINT_UNIQUE (2067) gives
// DuplicateValue. Then the primary code, taken from the low byte. For example,
// SQLITE_CONSTRAINT_CHECK (275) has no case in the first switch, and 275 & 0xff = 19 =
// SQLITE_CONSTRAINT, so it gives RuleBroken. Any code not listed, such as SQLITE_ERROR, gives
// Reserved.
int numberForSqlite(int resultCode)
{
    switch (resultCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
        return StoreError::DuplicateValue;
    case SQLITE_CONSTRAINT_NOTNULL:
        return StoreError::RequiredValue;
    default:
        break;
    }
    switch (resultCode & 0xff) {
    case SQLITE_CONSTRAINT:
        return StoreError::RuleBroken;
    // BUSY and LOCKED both mean another connection holds the file, so fromSqlite treats them alike
    // when naming the holder.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::Locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StoreError::ReadOnly;
    case SQLITE_FULL:
        return StoreError::DiskFull;
    case SQLITE_IOERR:
        return StoreError::DiskError;
    case SQLITE_CANTOPEN:
        return StoreError::CannotOpen;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreError::UnrecognizedFormat;
    default:
        return StoreError::Reserved;
    }
}

// What failed, in the book's own words: SQLite's message is "<KIND> constraint failed: <what>",
// and <what> is the rule's name or text, or the table and column, as the book declares them.
QString failedRule(const QString &message)
{
    // 19 is the length of "constraint failed: ". For example, "UNIQUE constraint failed:
    // Rubrica.Telefono" gives "Rubrica.Telefono". A message without the phrase gives an empty
    // string, and callers then fall back to the standard text.
    const int colon = message.indexOf(QLatin1String("constraint failed: "));
    return colon < 0 ? QString() : message.mid(colon + 19).trimmed();
}

// The column of "Rubrica.Telefono" (several joined by ", " for a rule over several columns).
QString columnsOf(const QString &rule)
{
    // Keeps only the part after the last dot, so "Rubrica.Nome, Rubrica.Telefono" becomes "Nome",
    // "Telefono", each in quotes. A name with no dot is kept whole.
    QStringList columns;
    for (const QString &qualified : rule.split(QLatin1String(", "), Qt::SkipEmptyParts))
        columns << QLatin1Char('"') + qualified.section(QLatin1Char('.'), -1) + QLatin1Char('"');
    return columns.join(QLatin1String(", "));
}

// The Italian description of a refusal by a rule of the book, naming the rule that failed.
QString ruleDescription(int resultCode, const QString &message)
{
    // Only CHECK, NOT NULL, UNIQUE and PRIMARY KEY use the rule's name; each falls back to the
    // standard text when the message names nothing. Other constraint kinds, such as
    // SQLITE_CONSTRAINT_ROWID, take the standard text of numberForSqlite's number, which is
    // DuplicateValue for ROWID.
    const QString rule = failedRule(message);
    switch (resultCode) {
    case SQLITE_CONSTRAINT_CHECK:
        return rule.isEmpty()
                   ? standardDescription(StoreError::RuleBroken)
                   : QStringLiteral("Il record non rispetta la regola (CHECK) dell'agenda "
                                    "\"%1\".")
                         .arg(rule);
    case SQLITE_CONSTRAINT_NOTNULL:
        return rule.isEmpty() ? standardDescription(StoreError::RequiredValue)
                              : QStringLiteral("Il campo %1 non può restare vuoto: lo vuole una "
                                               "regola (NOT NULL) dell'agenda.")
                                    .arg(columnsOf(rule));
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
        return rule.isEmpty() ? standardDescription(StoreError::DuplicateValue)
                              : QStringLiteral("Il valore del campo %1 è già in un altro record e "
                                               "una regola (UNIQUE) dell'agenda non permette di "
                                               "ripeterlo.")
                                    .arg(columnsOf(rule));
    case SQLITE_CONSTRAINT_TRIGGER:
        // The words are the trigger's, written by whoever made the book.
        return QStringLiteral("Un trigger dell'agenda ha rifiutato la modifica: \"%1\".")
            .arg(message);
    default:
        return standardDescription(numberForSqlite(resultCode));
    }
}

} // namespace

// what_ is built once, as "<number>: <forTerminal()>", and kept as a std::string, so the pointer
// what() returns stays valid as long as the error does. For example, 3022 with a technical detail
// reads "3022: Il valore … (SQLite 2067: UNIQUE constraint failed: …)".
StoreError::StoreError(int number, QString description, QString technicalDetail)
    : number_(number), description_(std::move(description)), technical_(std::move(technicalDetail)),
      what_(QStringLiteral("%1: %2").arg(number).arg(forTerminal()).toStdString())
{
}

QString StoreError::forTerminal() const
{
    // Without SQLite's words the terminal text is just the description, as for errors made by
    // fromNumber.
    return technical_.isEmpty() ? description_
                                : description_ + QStringLiteral(" (%1)").arg(technical_);
}

// Only these nine numbers count as foreseen. CannotOpen, UnrecognizedFormat, Reserved and every
// other number return false.
bool StoreError::isForeseen() const noexcept
{
    switch (number_) {
    case Locked:
    case ReadOnly:
    case DiskFull:
    case DiskError:
    case DuplicateValue:
    case RequiredValue:
    case RuleBroken:
    case RecordDeleted:
    case WriteConflict:
        return true;
    default:
        return false;
    }
}

// The detail follows the standard text after one space. No technical detail is stored, so
// forTerminal() equals the description.
StoreError StoreError::fromNumber(int number, const QString &detail)
{
    QString description = standardDescription(number);
    if (!detail.isEmpty())
        description += QLatin1Char(' ') + detail;
    return StoreError(number, description);
}

StoreError StoreError::fromSqlite(int resultCode, sqlite3 *db, bool reading)
{
    // With a connection, sqlite3_errmsg gives the specific message that failedRule parses. Without
    // one, only the generic text for the code is available, so constraint descriptions fall back
    // to the standard ones.
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode));
    const QString technical = QStringLiteral("SQLite %1: %2").arg(resultCode).arg(message);
    const int number = numberForSqlite(resultCode);
    // Switches on the primary code, so every extended constraint code reaches ruleDescription.
    // Only CORRUPT gets the "damaged file" wording; NOTADB shares its number, UnrecognizedFormat,
    // but keeps the standard text.
    switch (resultCode & 0xff) {
    case SQLITE_CONSTRAINT:
        return StoreError(number, ruleDescription(resultCode, message), technical);
    case SQLITE_CORRUPT:
        return StoreError(number,
                          QStringLiteral("Il file dell'agenda è danneggiato: una parte non si "
                                         "può leggere."),
                          technical);
    case SQLITE_NOMEM:
        return StoreError(7, QStringLiteral("Memoria insufficiente."), technical);
    default:
        break;
    }
    // reading changes only this message. The holder's description comes from LockHolder for this
    // connection, and the same number, Locked, is kept either way.
    if (number == Locked) {
        const QString holder = LockHolder::of(db).description();
        return StoreError(number,
                          (reading
                               ? QStringLiteral("Impossibile leggere: l'agenda è bloccata da %1.")
                               : QStringLiteral("Impossibile aggiornare: l'agenda è bloccata "
                                                "da %1."))
                              .arg(holder),
                          technical);
    }
    return StoreError(number, standardDescription(number), technical);
}
