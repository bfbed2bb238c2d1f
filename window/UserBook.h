// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The address book of the user who runs the program, in the user's own data folder. The menu
// entry of an installed program opens it; it is made empty on the first start.
class UserBook
{
public:
    // Where the book lives, made or not.
    static QString path();
    // The book's path, made empty with its folder when it is not there yet; a file that is
    // there is never touched. Throws StoreError.
    static QString prepare();
};
