// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressBar.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The destructor blanks Width + 8 columns, one more than the widest bar: "[", 40 cells, "] " and
// "100%" make 47.
constexpr int Width = 40;
// Short runs end before the bar would be read; it only appears after this long.
constexpr qint64 DelayMilliseconds = 500;

} // namespace

bool ProgressBar::drawable()
{
    return isatty(STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar(qint64 total) : enabled_(drawable()), total_(total)
{
    clock_.start();
}

ProgressBar::~ProgressBar()
{
    // Stays -1 until update has drawn, so a run too short, or not on a terminal, leaves stderr
    // untouched.
    if (shownPercent_ >= 0) {
        std::fputs(("\r" + std::string(Width + 8, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
    }
}

void ProgressBar::update(qint64 done)
{
    if (!enabled_ || total_ <= 0 || clock_.elapsed() < DelayMilliseconds)
        return;
    // Integer percent: 3 of 7 done gives 300 / 7 = 42, and a count past the total is held at 100.
    const int percent = int(qBound(qint64(0), done * 100 / total_, qint64(100)));
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    const int filled = percent * Width / 100;
    const std::string bar = "\r[" + std::string(filled, '#') + std::string(Width - filled, '.') +
                            "] " + std::to_string(percent) + "%";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
}
