// SPDX-License-Identifier: GPL-3.0-or-later
#include "Statement.h"

#include "StoreError.h"

#include <sqlite3.h>

Statement::Statement(sqlite3 *db, const char *sql) : db_(db)
{
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is kept and reused through restart(),
    // and -1 reads sql up to its terminating zero.
    const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(rc, db, true); // preparing reads the schema
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

Statement &Statement::restart()
{
    // Resetting rewinds the statement for another run; clearing sets every parameter back to NULL,
    // so a parameter an update leaves unbound reaches coalesce as NULL.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
}

Statement &Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed when this returns.
    sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

// SQLITE_STATIC keeps only the pointer: the caller's bytes must stay alive and unchanged until the
// statement is reset or bound again.
Statement &Statement::bindUtf8(int index, QByteArrayView text)
{
    // Empty is an empty text, never NULL.
    sqlite3_bind_text(stmt_, index, text.data() ? text.data() : "", int(text.size()),
                      SQLITE_STATIC);
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement &Statement::bindBlob(int index, const void *bytes, qsizetype size)
{
    sqlite3_bind_blob64(stmt_, index, bytes, sqlite3_uint64(size), SQLITE_TRANSIENT);
    return *this;
}

Statement &Statement::bind(int index, const sqlite3_value *value)
{
    sqlite3_bind_value(stmt_, index, value);
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Take the message before the reset clears it.
    StoreError error = StoreError::fromSqlite(sqlite3_extended_errcode(db_), db_,
                                              sqlite3_stmt_readonly(stmt_) != 0);
    // The reset leaves the statement ready to run again after the error.
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run()
{
    while (step()) {
    }
    // The reset after the last row leaves no statement open until its next run.
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::text(int column) const
{
    // Numbers come as text and NULL as the empty text; bytes that are not UTF-8 are replaced
    // rather than trusted.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

QByteArrayView Statement::utf8(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    // The view points into SQLite's own buffer and lasts only until the next step or reset.
    return QByteArrayView(data, sqlite3_column_bytes(stmt_, column));
}

qint64 Statement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::shared_ptr<sqlite3_value> Statement::value(int column) const
{
    // The copy outlives the row, so a key can be bound again after the statement has moved on;
    // null here means it could not be allocated.
    sqlite3_value *copy = sqlite3_value_dup(sqlite3_column_value(stmt_, column));
    if (!copy)
        throw StoreError::fromSqlite(SQLITE_NOMEM, nullptr);
    return std::shared_ptr<sqlite3_value>(copy, sqlite3_value_free);
}
