// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncDecision.h"

namespace SyncDecision {

Action decide(const std::optional<QByteArray> &localDigest, const std::optional<Synced> &synced,
              const std::optional<QByteArray> &serverEtag)
{
    // With nothing synced yet, only presence counts; a contact on both sides is new on both and
    // gets merged.
    if (!synced) {
        if (localDigest && serverEtag)
            return Action::Merge;
        if (localDigest)
            return Action::UploadNew;
        return serverEtag ? Action::DownloadNew : Action::Nothing;
    }
    // A side counts as changed only when it is present and differs from the last sync; a side that
    // is absent is dealt with by the branches below.
    const bool localChanged = localDigest && *localDigest != synced->digest;
    const bool serverChanged = serverEtag && *serverEtag != synced->etag;
    if (!localDigest && !serverEtag)
        return Action::Forget;
    // Gone here: a change on the server outweighs the local delete and comes down again; otherwise
    // the delete goes to the server.
    if (!localDigest)
        return serverChanged ? Action::DownloadChange : Action::DeleteThere;
    // Gone there: a local change goes up again as a new card, else the record is deleted here.
    if (!serverEtag)
        return localChanged ? Action::UploadNew : Action::DeleteHere;
    if (localChanged && serverChanged)
        return Action::Merge;
    if (localChanged)
        return Action::UploadChange;
    return serverChanged ? Action::DownloadChange : Action::Nothing;
}

Merged merge(const std::optional<CardFields> &base, const CardFields &local,
             const CardFields &server)
{
    // All three snapshots are compared normalised, so a difference of form alone is never taken
    // for a change.
    const CardFields here = local.normalised();
    const CardFields there = server.normalised();
    const std::optional<CardFields> was =
        base ? std::optional<CardFields>(base->normalised()) : std::nullopt;
    Merged merged;
    for (int i = 0; i < int(here.values.size()); ++i) {
        const QString &mine = here.values[i];
        const QString &theirs = there.values[i];
        QString &result = merged.fields.values[i];
        if (mine == theirs) {
            result = theirs;
        } else if (was && was->values[i] == mine) {
            result = theirs; // changed there only
        } else if (was && was->values[i] == theirs) {
            result = mine; // changed here only
        } else if (!was && (mine.isEmpty() || theirs.isEmpty())) {
            // With no base, an empty side against a set one takes the set value, and no conflict
            // is noted.
            result = mine.isEmpty() ? theirs : mine;
        } else {
            result = theirs;
            // A value emptied here and set there needs no second property.
            if (!mine.isEmpty())
                merged.conflicts << i;
        }
    }
    return merged;
}

} // namespace SyncDecision
