// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CardFields.h"

#include <QByteArray>
#include <QList>
#include <optional>

// What to do with one contact, decided from three snapshots alone: the record in the book now
// (its digest), what was last synced (digest and ETag) and the card on the server now (its
// ETag). Nothing here talks to the server or the book, so the rules are tested without either.
namespace SyncDecision {

enum class Action {
    Nothing,
    UploadNew,      // PUT with If-None-Match: *
    UploadChange,   // PUT with If-Match
    DownloadNew,    // a record added here
    DownloadChange, // the record changed here (or made again, when deleted here)
    DeleteHere,
    DeleteThere, // DELETE with If-Match
    Merge,       // changed on both sides, or new on both with one UID
    Forget,      // gone from both sides: only the state goes
};

struct Synced
{
    QByteArray digest;
    QByteArray etag;
};

// Deleted on one side and changed on the other is kept, changed: nothing is lost to a delete
// that did not know of the change.
Action decide(const std::optional<QByteArray> &localDigest, const std::optional<Synced> &synced,
              const std::optional<QByteArray> &serverEtag);

// Fields of a contact changed on both sides, merged one by one as the window's conflict question
// does: a field changed on one side only takes that side's value; one changed to different
// values on both keeps the server's value, and the local value goes into the card beside it.
// Without a base (new on both sides) a field empty on one side takes the other's value.
struct Merged
{
    CardFields fields;
    // The fields whose local value lost to the server's: it goes into the card as one more
    // property, and the user is told.
    QList<int> conflicts;
};
Merged merge(const std::optional<CardFields> &base, const CardFields &local,
             const CardFields &server);

} // namespace SyncDecision
