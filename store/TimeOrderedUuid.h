// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUuid>
#include <array>

// UUIDs of version 7 (RFC 9562): the milliseconds since 1970 first, then random bits. One
// process gives them in strictly increasing order, so a million new records add their UIDs at
// the end of the UID index and of the kept details' key, not at random places in it; across
// processes and machines they stay as unique as random UUIDs.
class TimeOrderedUuid
{
public:
    // The next UUID of this process, greater than every one it gave before.
    static QUuid next();
    static QString nextText();
    // The same, as its 16 bytes in network order, for callers that write their own text.
    static std::array<uchar, 16> nextBytes();
};
