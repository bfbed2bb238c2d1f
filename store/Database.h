#pragma once

#include <QString>

struct sqlite3;

// An open address book file. Opening checks that the file is there, is an SQLite database and
// holds table Rubrica with its four fields and index Nome; it never creates or changes anything.
class Database
{
public:
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    sqlite3 *handle() const { return db_; }
    const QString &path() const { return path_; }

    // Makes a new, empty address book from the schema; refuses when the path already exists.
    static void create(const QString &path);
    static QString schemaSql();

    // How long a write waits for another program to let go of the file, for connections opened
    // from now on. Tests shorten it.
    static void setLockWait(int milliseconds) { lockWaitMilliseconds_ = milliseconds; }

private:
    void checkSchema();

    static int lockWaitMilliseconds_;

    QString path_;
    sqlite3 *db_ = nullptr;
};
