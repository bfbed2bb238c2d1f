// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <memory>

class Statement;
struct ContactRecord;
struct sqlite3;

// The records of the address book as a duplicate check compares them, in a temporary table with
// a unique index: one probe tells whether a record is new, whatever the size of the book.
// Lives inside the import's transaction; the book's own file is not changed by it.
class DuplicateKeys
{
public:
    // Fills the index from the rows already in table Rubrica, once.
    explicit DuplicateKeys(sqlite3 *db);
    ~DuplicateKeys();
    DuplicateKeys(const DuplicateKeys &) = delete;
    DuplicateKeys &operator=(const DuplicateKeys &) = delete;

    // Adds the record's key; false when an equal record was there already.
    bool addIfNew(const ContactRecord &record);
    // NameKey::fold of the name, as the store keeps it beside Nome; kept for names that repeat.
    const QString &foldedName(const QString &nome);

    // The compared forms: what people mean by "the same".
    static QString nameKey(const QString &nome);
    static QString phoneKey(const QString &telefono);
    static QString textKey(const QString &text);

private:
    bool add(const QString &nome, const QString &indirizzo, const QString &telefono,
             const QString &email);

    sqlite3 *db_;
    std::unique_ptr<Statement> insert_;
    // Names repeat (thousands of "Giuseppe Rossi" in a large book), and folding one is the
    // dearest part of a key.
    QHash<QString, QString> nameKeys_;
};
