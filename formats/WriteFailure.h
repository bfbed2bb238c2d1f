// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Why a write to a file failed, in Italian, from the system's error number (errno), so that a
// full disk is called a full disk whatever language the system speaks.
class WriteFailure
{
public:
    static QString cause(int errorNumber);
};
