#pragma once

#include "ContactRecord.h"

#include <QString>

class InputLines;

// Records read one at a time from a file in some format.
class ContactSource
{
public:
    virtual ~ContactSource() = default;

    // The next record, with its number and first line; false at the end of the file. Throws
    // FormatError when the file cannot be read as a whole (bad UTF-8, cut short).
    virtual bool next(ContactRecord &record) = 0;
    virtual const InputLines &input() const = 0;
    // A line for the summary about how the file was read (a character set guessed); empty when
    // there is nothing to say.
    virtual QString readingNote() const { return {}; }
};
