// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "../store/LockWait.h"

#include <QObject>
#include <QTimer>

class NavigatorBar;

// The window while a request waits for another program to let go of the book: it keeps
// painting and answering between the steps of the wait (user input waits for the request),
// shows the wait cursor, and after half a second says in the navigator's caption that the book
// is busy, and with whom when the system tells.
class BusyBookNotice : public QObject, public LockWait::Listener
{
public:
    explicit BusyBookNotice(NavigatorBar *navigator);
    ~BusyBookNotice() override;

    void waitStep(const QString &path, qint64 elapsed, int step) override;
    // Whether a request is waiting now, inside a step.
    bool inStep() const { return inStep_; }

private:
    void finish();

    NavigatorBar *navigator_;
    // Fires once control is back in an event loop that is not a step's: the wait is over.
    QTimer over_;
    bool waiting_ = false;
    bool inStep_ = false;
};
