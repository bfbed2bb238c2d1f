// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreError.h"

#include <sqlite3.h>

namespace {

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
    case StoreError::TableNotFound:
        return QStringLiteral("Impossibile trovare la tabella Rubrica nel file dell'agenda.");
    case StoreError::DiskError:
        return QStringLiteral("Errore del disco durante la lettura o la scrittura dell'agenda.");
    case StoreError::RecordDeleted:
        return QStringLiteral("Il record è stato eliminato da un'altra copia del programma.");
    case StoreError::WriteConflict:
        return QStringLiteral("Il record è stato modificato da un'altra copia del programma.");
    case StoreError::ActionCancelled:
        return QStringLiteral("Operazione annullata: il record modificato non è stato salvato.");
    case StoreError::NotSupported:
        return QStringLiteral("Operazione non supportata.");
    case StoreError::Locked:
        return QStringLiteral("Impossibile aggiornare: l'agenda è bloccata da un'altra copia "
                              "del programma.");
    case StoreError::FieldNotFound:
        return QStringLiteral("Campo non trovato nella tabella Rubrica.");
    case StoreError::UnrecognizedFormat:
        return QStringLiteral("Formato di database non riconosciuto: il file non è un'agenda "
                              "valida oppure è danneggiato.");
    default:
        return QStringLiteral("Errore del database.");
    }
}

int numberForSqlite(int resultCode)
{
    // Only the rules on Nome mean a missing name; other constraints of a foreign file do not.
    if (resultCode == SQLITE_CONSTRAINT_CHECK || resultCode == SQLITE_CONSTRAINT_NOTNULL)
        return StoreError::RequiredName;
    switch (resultCode & 0xff) {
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

} // namespace

StoreError::StoreError(int number, QString description)
    : number_(number), description_(std::move(description)),
      what_(QStringLiteral("%1: %2").arg(number).arg(description_).toStdString())
{
}

bool StoreError::isForeseen() const noexcept
{
    switch (number_) {
    case Locked:
    case ReadOnly:
    case DiskFull:
    case DiskError:
    case RecordDeleted:
    case WriteConflict:
        return true;
    default:
        return false;
    }
}

StoreError StoreError::fromNumber(int number, const QString &detail)
{
    QString description = standardDescription(number);
    if (!detail.isEmpty())
        description += QLatin1Char(' ') + detail;
    return StoreError(number, description);
}

StoreError StoreError::fromSqlite(int resultCode, sqlite3 *db, bool reading)
{
    const char *message = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    const QString detail = QStringLiteral("(SQLite: %1)").arg(QString::fromUtf8(message));
    const int number = numberForSqlite(resultCode);
    if (number == Locked && reading)
        return StoreError(number, QStringLiteral("Impossibile leggere: l'agenda è bloccata da "
                                                 "un'altra copia del programma. ") +
                                      detail);
    return fromNumber(number, detail);
}
