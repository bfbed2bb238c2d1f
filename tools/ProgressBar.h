// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// A progress bar on standard error, drawn only when standard error is a terminal and the work
// has gone on long enough to be worth watching; redirected output never sees it.
class ProgressBar
{
public:
    explicit ProgressBar(qint64 total);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void update(qint64 done);
    // Whether a bar can be drawn at all: work that pays to count its total asks first.
    static bool drawable();

private:
    bool enabled_;
    qint64 total_;
    int shownPercent_ = -1;
    QElapsedTimer clock_;
};
