// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A text box bound to one field of the current record. The store fills it when it stands on a
// record and reads it when it writes; the box sets DataChanged (-1) when the user types.
class BoundField
{
public:
    virtual ~BoundField() = default;

    virtual QString DataField() const = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
    virtual short DataChanged() const = 0;
    virtual void setDataChanged(short changed) = 0;
};
