#include "DuplicateKeys.h"

#include "../formats/ContactRecord.h"
#include "../store/NameKey.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <sqlite3.h>

namespace {

void exec(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db);
}

} // namespace

DuplicateKeys::DuplicateKeys(sqlite3 *db) : db_(db)
{
    exec(db_, "DROP TABLE IF EXISTS temp.ImportKeys; "
              "CREATE TEMP TABLE ImportKeys (Nome TEXT, Indirizzo TEXT, Telefono TEXT, "
              "Mail TEXT, UNIQUE (Nome, Indirizzo, Telefono, Mail))");
    insert_ = std::make_unique<Statement>(
        db_, "INSERT OR IGNORE INTO temp.ImportKeys VALUES (?1, ?2, ?3, ?4)");
    Statement rows(db_, "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica");
    while (rows.step())
        add(rows.text(0), rows.text(1), rows.text(2), rows.text(3));
}

DuplicateKeys::~DuplicateKeys()
{
    insert_.reset();
    sqlite3_exec(db_, "DROP TABLE IF EXISTS temp.ImportKeys", nullptr, nullptr, nullptr);
}

bool DuplicateKeys::addIfNew(const ContactRecord &record)
{
    return add(record.nome, record.indirizzo, record.telefono, record.email);
}

bool DuplicateKeys::add(const QString &nome, const QString &indirizzo, const QString &telefono,
                        const QString &email)
{
    insert_->restart();
    insert_->bind(1, nameKey(nome))
        .bind(2, textKey(indirizzo))
        .bind(3, phoneKey(telefono))
        .bind(4, textKey(email));
    insert_->run();
    return sqlite3_changes(db_) > 0;
}

QString DuplicateKeys::nameKey(const QString &nome)
{
    // As the window's search compares names: without case and accents.
    return NameKey::fold(textKey(nome));
}

QString DuplicateKeys::phoneKey(const QString &telefono)
{
    // The digits alone, with the international prefix "+" read as the "00" it stands for;
    // a field with no digit at all ("chiedere in ufficio") is compared as text.
    QString digits;
    digits.reserve(telefono.size() + 1);
    for (const QChar c : telefono) {
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());
        else if (c == u'+' && digits.isEmpty())
            digits += QStringLiteral("00");
    }
    return digits.isEmpty() || digits == QLatin1StringView("00") ? textKey(telefono) : digits;
}

QString DuplicateKeys::textKey(const QString &text)
{
    return text.simplified();
}
