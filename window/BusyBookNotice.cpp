// SPDX-License-Identifier: GPL-3.0-or-later
#include "BusyBookNotice.h"

#include "../store/LockHolder.h"
#include "NavigatorBar.h"

#include <QApplication>
#include <QEventLoop>

namespace {

// A wait shorter than this passes unremarked but for the cursor.
constexpr qint64 NoticeAfterMilliseconds = 500;

} // namespace

BusyBookNotice::BusyBookNotice(NavigatorBar *navigator) : navigator_(navigator)
{
    over_.setSingleShot(true);
    over_.setInterval(0);
    connect(&over_, &QTimer::timeout, this, &BusyBookNotice::finish);
}

BusyBookNotice::~BusyBookNotice()
{
    if (waiting_)
        QApplication::restoreOverrideCursor();
}

void BusyBookNotice::waitStep(const QString &path, qint64 elapsed, int step)
{
    over_.stop();
    if (!waiting_) {
        waiting_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (elapsed >= NoticeAfterMilliseconds && navigator_->notice().isEmpty()) {
        navigator_->setNotice(
            QStringLiteral("Agenda occupata da %1...").arg(LockHolder::of(path).description()));
    }
    // Paint, timers and the window manager's questions go on; clicks and keys wait for the
    // request, which is still under way.
    QEventLoop loop;
    QTimer::singleShot(step, &loop, &QEventLoop::quit);
    inStep_ = true;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    inStep_ = false;
    over_.start();
}

void BusyBookNotice::finish()
{
    if (!waiting_)
        return;
    waiting_ = false;
    navigator_->setNotice({});
    QApplication::restoreOverrideCursor();
}
