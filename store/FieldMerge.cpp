// SPDX-License-Identifier: GPL-3.0-or-later
#include "FieldMerge.h"

FieldMerge::FieldMerge(const Texts &typed, const Fields &read, const Fields &storedNow)
{
    for (int i = 0; i < AddressRecord::FieldCount; ++i) {
        // A box typed back to what it showed is no change of ours.
        if (!typed[i] || *typed[i] == read[i])
            continue;
        const bool theirsChanged = storedNow[i] != read[i];
        if (!theirsChanged)
            oursOnly_[i] = typed[i];
        else if (*typed[i] != storedNow[i])
            conflicts_.append({i, *typed[i], storedNow[i]});
    }
}

FieldMerge::Texts FieldMerge::toWrite(bool oursWin) const
{
    Texts texts = oursOnly_;
    if (oursWin) {
        for (const Conflict &conflict : conflicts_)
            texts[conflict.field] = conflict.ours;
    }
    return texts;
}
