// SPDX-License-Identifier: GPL-3.0-or-later
#include "WriteGuard.h"

#include "Statement.h"
#include "StoreError.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace {

// The columns each written table must have; a table missing one is not ours.
struct WrittenTable
{
    const char *name;
    QStringList columns;
};

const QList<WrittenTable> &tables()
{
    static const QList<WrittenTable> list = {
        {"Rubrica", {"Nome", "Indirizzo", "Telefono", "e-Mail"}},
        {"Agenda", {"Id"}},
        {"Dettagli", {"UID"}}, // in either layout: the upgrade brings the earlier one
        {"Sincronia", {"UID", "Href", "ETag", "Impronta", "Scheda"}},
        {"SincroniaServer", {"Url", "Token"}},
    };
    return list;
}

// Objects in the way of our writes: triggers on a written table, and anything that is not a
// table under a written table's name (a view, above all). Names compare without letter case,
// as SQLite compares them.
constexpr const char *InTheWaySql =
    "SELECT type, name, tbl_name FROM sqlite_schema "
    "WHERE (type = 'trigger' AND tbl_name = ?1 COLLATE NOCASE) "
    "OR (type NOT IN ('table', 'index') AND name = ?1 COLLATE NOCASE) "
    "ORDER BY type = 'trigger', name"; // a view first: its triggers go with it
constexpr const char *TableSql = "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND "
                                 "name = ?1 COLLATE NOCASE";
constexpr const char *ColumnsSql = "SELECT name FROM pragma_table_info(?1)";

} // namespace

QString WriteGuard::howToRemove(sqlite3 *db, const QString &type, const QString &name)
{
    const QString statement = type == QLatin1String("trigger") ? QStringLiteral("DROP TRIGGER")
                              : type == QLatin1String("view")  ? QStringLiteral("DROP VIEW")
                                                               : QStringLiteral("DROP TABLE");
    // A command the user can paste only for plain names, so that a name made to break out of
    // the quotes never becomes a shell command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    static const QRegularExpression shellSpecial(QStringLiteral("[\"$`\\\\'!\\n]"));
    const QString file = QString::fromUtf8(sqlite3_db_filename(db, "main"));
    if (plain.match(name).hasMatch() && !shellSpecial.match(file).hasMatch())
        return QStringLiteral("Si può rimuovere, a programma chiuso e dopo aver fatto una copia "
                              "del file, con: sqlite3 \"%1\" '%2 \"%3\";'")
            .arg(file, statement, name);
    return QStringLiteral("Si può rimuovere, a programma chiuso e dopo aver fatto una copia del "
                          "file, con un programma per SQLite (istruzione %1).")
        .arg(statement);
}

namespace {

QString objectInTheWay(sqlite3 *db, const QString &type, const QString &name, const QString &table)
{
    QString what;
    if (type == QLatin1String("trigger"))
        what = QStringLiteral("il trigger \"%1\" sulla tabella %2, che il programma non ha "
                              "creato e che scatterebbe a ogni sua scrittura")
                   .arg(name, table);
    else if (type == QLatin1String("view"))
        what = QStringLiteral("la vista \"%1\", che il programma non ha creato, al posto della "
                              "sua tabella %2")
                   .arg(name, table);
    else
        what = QStringLiteral("l'oggetto \"%1\" (%2), che il programma non ha creato, al posto "
                              "della sua tabella %3")
                   .arg(name, type, table);
    return QStringLiteral("Questa agenda non si può modificare: il file contiene %1. %2")
        .arg(what, WriteGuard::howToRemove(db, type, name));
}

} // namespace

const QStringList &WriteGuard::writtenTables()
{
    static const QStringList names = [] {
        QStringList list;
        for (const WrittenTable &table : tables())
            list << QString::fromLatin1(table.name);
        return list;
    }();
    return names;
}

QString WriteGuard::refusal(sqlite3 *db)
{
    Statement inTheWay(db, InTheWaySql);
    Statement isTable(db, TableSql);
    for (const WrittenTable &table : tables()) {
        const QString name = QString::fromLatin1(table.name);
        inTheWay.restart().bind(1, name);
        if (inTheWay.step())
            return objectInTheWay(db, inTheWay.text(0), inTheWay.text(1), name);
        isTable.restart().bind(1, name);
        if (!isTable.step())
            continue; // made by the program when it is first needed
        QStringList found;
        Statement columns(db, ColumnsSql);
        columns.bind(1, name);
        while (columns.step())
            found << columns.text(0);
        for (const QString &column : table.columns) {
            if (!found.contains(column, Qt::CaseInsensitive))
                return QStringLiteral("Questa agenda non si può modificare: la tabella %1 del "
                                      "file non ha il campo %2, quindi non è quella del "
                                      "programma. Rinominarla o rimuoverla con un programma per "
                                      "SQLite, a programma chiuso e dopo aver fatto una copia "
                                      "del file.")
                    .arg(name, column);
        }
    }
    return {};
}

void WriteGuard::verify(sqlite3 *db)
{
    if (const QString why = refusal(db); !why.isEmpty())
        throw StoreError(StoreError::NotSupported, why);
}
