// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayList>
#include <functional>

class Database;

// Table Rubrica's indexes set aside while a whole book's rows go in, and built again at the
// end, one sort each, by the very statements that made them: a row at a time, they would take
// names, keys and UIDs in random order, each into its own B-tree. Only inside the caller's
// transaction, so that a failure anywhere leaves nothing half done.
class DeferredIndexes
{
public:
    // Drops the indexes; throws StoreError.
    explicit DeferredIndexes(Database &database);
    DeferredIndexes(const DeferredIndexes &) = delete;
    DeferredIndexes &operator=(const DeferredIndexes &) = delete;

    // Builds them again, calling `meanwhile` every so often from inside the work, so a window
    // can keep answering; throws StoreError (a unique index whose values are not).
    void rebuild(const std::function<void()> &meanwhile = {});

private:
    Database &database_;
    QByteArrayList creations_;
};
