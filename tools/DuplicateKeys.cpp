// SPDX-License-Identifier: GPL-3.0-or-later
#include "DuplicateKeys.h"

#include "../formats/ContactRecord.h"
#include "../store/NameKey.h"
#include "../store/Statement.h"
#include "../store/StoreError.h"

#include <array>
#include <sqlite3.h>

namespace {

// Enough for every common name of a large book, little memory.
constexpr qsizetype NameKeyCacheSize = 65536;
// Two independent halves of one digest.
constexpr std::array<size_t, 2> DigestSeeds = {0x51a7e5c3d2b1f4a9ULL, 0x8e3c6d2f9a1b7c05ULL};

void exec(sqlite3 *db, const char *sql)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db);
}

// Each part with its length in front, so no text of a field can pass for a field boundary.
void appendPart(QString &key, const QString &part)
{
    key += QChar(char16_t(part.size() & 0xffff));
    key += QChar(char16_t(part.size() >> 16));
    key += part;
}

} // namespace

DuplicateKeys::DuplicateKeys(sqlite3 *db) : db_(db)
{
    // One 128-bit digest of the four compared forms per record: a small index that stays in
    // the page cache even for millions of records. Two different records share a digest with a
    // chance below one in 10^20 at a million records.
    exec(db_, "DROP TABLE IF EXISTS temp.ImportKeys; "
              "CREATE TEMP TABLE ImportKeys (Key BLOB PRIMARY KEY) WITHOUT ROWID");
    insert_ = std::make_unique<Statement>(db_, "INSERT OR IGNORE INTO temp.ImportKeys VALUES (?1)");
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
    QString key;
    key.reserve(nome.size() + indirizzo.size() + telefono.size() + email.size() + 16);
    appendPart(key, textKey(foldedName(nome)));
    appendPart(key, textKey(indirizzo));
    appendPart(key, phoneKey(telefono));
    appendPart(key, textKey(email));
    insert_->restart();
    const std::array<quint64, 2> digest = {quint64(qHash(key, DigestSeeds[0])),
                                           quint64(qHash(key, DigestSeeds[1]))};
    insert_->bindBlob(1, digest.data(), qsizetype(sizeof digest));
    insert_->run();
    return sqlite3_changes(db_) > 0;
}

const QString &DuplicateKeys::foldedName(const QString &nome)
{
    if (const auto found = nameKeys_.constFind(nome); found != nameKeys_.constEnd())
        return *found;
    if (nameKeys_.size() >= NameKeyCacheSize)
        nameKeys_.clear();
    return *nameKeys_.insert(nome, NameKey::fold(nome));
}

QString DuplicateKeys::nameKey(const QString &nome)
{
    // As the window's search compares names: without case and accents.
    return textKey(NameKey::fold(nome));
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
    // Runs of spaces are one space, and none at either end; most texts are so already and are
    // kept as they are, without a copy.
    bool plain = text.isEmpty() || (!text.front().isSpace() && !text.back().isSpace());
    for (qsizetype i = 1; plain && i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace() && (c != u' ' || text.at(i - 1).isSpace()))
            plain = false;
    }
    return plain ? text : text.simplified();
}
