#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

    // What opening found of table Rubrica: its columns and, for each index, its first column
    // with the collation it compares by.
    struct Shape
    {
        struct Index
        {
            QString name;
            QString firstColumn;
            QString collation;
            bool partial = false;
        };
        QStringList columns;
        QList<Index> indexes;

        bool hasColumn(const QString &name) const;
        bool hasIndexNamed(const QString &name) const;
        // A whole-table index whose first column is this one, in this collation.
        bool hasIndexOn(const QString &column, const QString &collation) const;
    };

    sqlite3 *handle() const { return db_; }
    const Shape &shape() const { return shape_; }
    const QString &path() const { return path_; }

    // Runs SQL that returns no rows (pragmas, schema work); throws StoreError when it fails.
    void exec(const char *sql);

    // SQLite's quick check of the whole file, for work that reads or writes all of it: throws
    // StoreError with the first problem found when any page is damaged.
    void verifyIntact();

    // Makes a new, empty address book from the schema; refuses when the path already exists.
    static void create(const QString &path);
    static QString schemaSql();
    // What every connection to a book or a copy of it is set to: hardened against hostile
    // schemas, and every reported commit on the disk. An SQLite result code.
    static int prepareConnection(sqlite3 *db);

    // How long a write waits for another program to let go of the file, for connections opened
    // from now on. Tests shorten it.
    static void setLockWait(int milliseconds) { lockWaitMilliseconds_ = milliseconds; }

private:
    void checkSchema();

    static int lockWaitMilliseconds_;

    QString path_;
    sqlite3 *db_ = nullptr;
    Shape shape_;
};
