// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressRecord.h"

#include <QList>
#include <optional>

// What a change typed here makes of a record that another copy (or another program) changed
// meanwhile, field by field, from three versions: the one this window read, what was typed
// over it, and what the file holds now. A field changed on one side only takes that side's
// value; a field both sides changed to the same text needs nothing; a field both changed to
// different texts is a conflict, and only the user decides it.
class FieldMerge
{
public:
    using Texts = std::array<std::optional<QString>, AddressRecord::FieldCount>;
    using Fields = std::array<QString, AddressRecord::FieldCount>;

    // One field both sides changed, to different texts.
    struct Conflict
    {
        int field;
        QString ours;
        QString theirs;
    };

    // typed: the texts typed here by field, nullopt where nothing was typed.
    FieldMerge(const Texts &typed, const Fields &read, const Fields &storedNow);

    const QList<Conflict> &conflicts() const { return conflicts_; }
    // The texts to write over what the file holds now: every field changed only here, and each
    // conflicting field with this window's text when oursWin, else left as the file has it.
    Texts toWrite(bool oursWin) const;

private:
    Texts oursOnly_;
    QList<Conflict> conflicts_;
};
