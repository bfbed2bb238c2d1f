// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct sqlite3;

// Who holds the lock that keeps a book busy: the process whose record lock on the book's lock
// bytes stands in the way, and whether it is one of our programs. Found without opening the file
// again (closing a second descriptor would drop the locks this process holds on it), through the
// descriptor SQLite already has.
class LockHolder
{
public:
    enum class Kind { Unknown, OurWindow, OurTool, OtherProgram };

    // The holder of a lock that stands in the way of writing the book open on db.
    static LockHolder of(sqlite3 *db);
    // The same for a book known by its path alone, from the system's table of locks: another
    // process holding any lock on the file.
    static LockHolder of(const QString &path);

    Kind kind() const { return kind_; }
    // The words that finish "l'agenda è bloccata da ...": the program named when it is known.
    QString description() const;

private:
    static LockHolder ofProcess(qint64 pid);

    Kind kind_ = Kind::Unknown;
    QString program_;
    qint64 pid_ = 0;
};
