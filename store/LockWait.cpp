// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockWait.h"

#include <algorithm>
#include <sqlite3.h>

namespace {

// Short enough that the window answers at once, long enough to cost nothing while waiting.
constexpr int StepMilliseconds = 20;

} // namespace

LockWait::LockWait(sqlite3 *db, const QString &path, int limitMilliseconds)
    : path_(path), limit_(limitMilliseconds)
{
    sqlite3_busy_handler(db, &LockWait::onBusy, this);
}

int LockWait::onBusy(void *self, int tries)
{
    auto *wait = static_cast<LockWait *>(self);
    if (depth_ > 0)
        return 0;
    if (tries == 0)
        wait->waited_.start();
    const qint64 elapsed = wait->waited_.elapsed();
    if (elapsed >= wait->limit_)
        return 0;
    const int step = int(std::min<qint64>(StepMilliseconds, wait->limit_ - elapsed));
    if (listener_)
        listener_->waitStep(wait->path_, elapsed, step);
    else
        sqlite3_sleep(step);
    return 1;
}
