// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class LockWait;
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
            bool unique = false;
            int keyColumns = 0;
        };
        QStringList columns;
        QList<Index> indexes;
        // Whether the book has the table Agenda that holds its identity.
        bool hasIdentityTable = false;
        // Whether the book has the table Dettagli of the details kept with its records.
        bool hasDetailsTable = false;
        // Whether that table still has the earlier layout of one row per line, to be upgraded.
        bool detailsInRows = false;

        bool hasColumn(const QString &name) const;
        bool hasIndexNamed(const QString &name) const;
        // A whole-table index whose first column is this one, in this collation.
        bool hasIndexOn(const QString &column, const QString &collation) const;
        // A whole-table unique index on this one column alone.
        bool hasUniqueIndexOn(const QString &column) const;
    };

    sqlite3 *handle() const { return db_; }
    const Shape &shape() const { return shape_; }
    const QString &path() const { return path_; }

    // Reads the shape again, after the program itself changed it (an upgrade).
    void reloadShape();
    // Refuses, with what is in the way, a book whose objects would stand in the way of the
    // program's writes (WriteGuard); checked once for a schema that has not changed since.
    void verifyWritable();
    // Runs SQL that returns no rows (pragmas, schema work); throws StoreError when it fails.
    void exec(const char *sql);

    // Bulk work (an import, an export) touches the same index pages over and over, which
    // SQLite's default page cache of 2 MiB would read again and again: while a BulkMode lives,
    // this connection alone keeps 64 MiB of them, then goes back to the size it had.
    class BulkMode
    {
    public:
        explicit BulkMode(Database &database);
        ~BulkMode();
        BulkMode(const BulkMode &) = delete;
        BulkMode &operator=(const BulkMode &) = delete;

    private:
        Database &database_;
        qint64 savedCacheSize_;
    };

    // SQLite's quick check of the whole file, for work that reads or writes all of it: throws
    // StoreError with the first problem found when any page is damaged.
    void verifyIntact();

    // Makes a new, empty address book from the schema; refuses when the path already exists,
    // unless it is an empty file made for it (a temporary file the caller holds).
    enum class Creation { NewFile, IntoEmptyFile };
    static void create(const QString &path, Creation creation = Creation::NewFile);
    static QString schemaSql();
    // What every connection to a book or a copy of it is set to: hardened against hostile
    // schemas, and every reported commit on the disk. An SQLite result code.
    static int prepareConnection(sqlite3 *db);

    // How long a write waits for another program to let go of the file, for connections opened
    // from now on. Tests shorten it.
    static void setLockWait(int milliseconds) { lockWaitMilliseconds_ = milliseconds; }

private:
    void checkSchema();
    qint64 schemaCookie() const;
    // Takes the shape checked last when this is the same file with the same schema; false
    // when it has to be checked.
    bool takeCheckedSchema();
    void keepCheckedSchema(bool writable);

    static int lockWaitMilliseconds_;

    QString path_;
    sqlite3 *db_ = nullptr;
    std::unique_ptr<LockWait> lockWait_;
    Shape shape_;
    // The schema cookie as the shape was read.
    qint64 cookie_ = 0;
};
