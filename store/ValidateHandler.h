// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FieldMerge.h"

class StoreError;

// Why the store raises Validate; the values of the original data control.
enum class ValidateAction : short {
    MoveFirst = 1,
    MovePrevious = 2,
    MoveNext = 3,
    MoveLast = 4,
    AddNew = 5,
    Delete = 7,
    Find = 8,
    Close = 10,
    Unload = 11,
    Refresh = 12,
};

// What the store calls back into the window with.
class ValidateHandler
{
public:
    virtual ~ValidateHandler() = default;

    // Raised before the store leaves, deletes or closes the current record. Save is -1 when a
    // bound box was typed into, else 0.
    virtual void Validate(short &Action, short &Save) = 0;
    // The save that the store makes by itself after Validate failed: the typing is kept and the
    // request that raised Validate is not carried out.
    virtual void SaveFailed(const StoreError &error, ValidateAction action) = 0;
    // Another copy deleted the record since the window showed it. True saves the user's version
    // again, as a new record; false drops the typing.
    virtual bool KeepDeletedRecord() = 0;
    // Another copy changed these fields since the window showed the record, and the user changed
    // them too, to other texts. True writes the user's texts over them, false keeps the other
    // copy's; every other change of either side is kept whatever the answer.
    virtual bool KeepOwnValues(const QList<FieldMerge::Conflict> &conflicts) = 0;
};
