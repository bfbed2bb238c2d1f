// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactRecord.h"

#include <QString>

// Records read one at a time from a file in some format.
class ContactSource
{
public:
    virtual ~ContactSource() = default;

    // The next record, with its number and first line; false at the end of the file. Throws
    // FormatError when the file cannot be read as a whole (bad UTF-8, cut short).
    virtual bool next(ContactRecord &record) = 0;
    // How far reading has come, for a progress bar: done out of total, in the source's own unit.
    virtual qint64 progressDone() const = 0;
    virtual qint64 progressTotal() const = 0;
    // A line for the summary about how the file was read (a character set guessed); empty when
    // there is nothing to say.
    virtual QString readingNote() const { return {}; }
};
