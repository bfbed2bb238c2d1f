// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Database;

// A consistent copy of an open address book, made with SQLite's online backup while other
// copies of the program may be reading and writing it. The copy is written to a temporary file
// beside the target and takes the target's name only once it is complete, so an earlier copy
// stays whole until then.
class BookBackup
{
public:
    // Throws StoreError; the target is then as it was.
    static void copy(const Database &source, const QString &target);
};
