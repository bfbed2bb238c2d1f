// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempAgenda.h"

#include "../../store/Database.h"
#include "../../store/Statement.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

// The book file is created before any record goes in, so each add() below opens an existing book,
// and with no records the book is left empty.
TempAgenda::TempAgenda(const QList<QStringList> &records)
{
    Database::create(path());
    for (const QStringList &record : records)
        add(record);
}

QString TempAgenda::path() const
{
    return dir_.filePath(QStringLiteral("Agenda.mdb"));
}

void TempAgenda::exec(const QString &sql) const
{
    // Each call opens a connection of its own on path(), apart from any the tool under test opens.
    Database db(path());
    char *message = nullptr;
    if (sqlite3_exec(db.handle(), sql.toUtf8().constData(), nullptr, nullptr, &message) !=
        SQLITE_OK) {
        // sqlite3_exec may leave the message null; then a fixed text is used. The text is copied
        // into a std::string before sqlite3_free releases SQLite's buffer, so the throw does not
        // read freed memory.
        const std::string text = message ? message : "sqlite3_exec failed";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

void TempAgenda::add(const QStringList &record) const
{
    Database db(path());
    Statement insert(db.handle(), "INSERT INTO Rubrica (Nome, Indirizzo, Telefono, \"e-Mail\") "
                                  "VALUES (?1, ?2, ?3, ?4)");
    // QStringList::value returns an empty QString past the end of the list, so a one-item record
    // binds empty text to the other three columns. Only these four columns are written, so the
    // rows get no name key and no UID.
    for (int i = 0; i < 4; ++i)
        insert.bind(i + 1, record.value(i));
    insert.run();
}

QList<QStringList> TempAgenda::rows() const
{
    Database db(path());
    // ORDER BY rowid gives the rows in the order they were inserted.
    Statement select(db.handle(),
                     "SELECT Nome, Indirizzo, Telefono, \"e-Mail\" FROM Rubrica ORDER BY rowid");
    QList<QStringList> rows;
    while (select.step())
        rows.append({select.text(0), select.text(1), select.text(2), select.text(3)});
    return rows;
}

QByteArray TempAgenda::bytes() const
{
    QFile file(path());
    // A file that cannot be opened yields an empty array, which compares equal to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
