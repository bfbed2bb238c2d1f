#pragma once

#include <QString>

// Who holds a lock on a file, as the system tells it: for the notice shown while the book is busy.
class LockHolder
{
public:
    // "sqlite3 (processo 1234)" for another process holding a lock on the file, empty when the
    // system does not tell (another machine over the network, or no /proc/locks).
    static QString of(const QString &path);
};
