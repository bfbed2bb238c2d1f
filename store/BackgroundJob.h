// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <functional>

// Long work run on a thread of its own while the calling thread keeps turning its event loop, so a
// window paints and answers the window manager all along. The work opens its own connections (an
// SQLite handle never leaves the thread that made it); its progress is told on the calling thread,
// every step in order, and whatever it throws is thrown again there once it has ended.
class BackgroundJob
{
public:
    // Rows done, rows in all; called on the thread that runs the job.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    // Given a Progress that may be called from the work's own thread.
    using Work = std::function<void(const Progress &progress)>;

    // Told on the calling thread as a job starts and once it has ended, however it ended: the
    // window keeps the user's hands off what the work is changing meanwhile.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void jobStarted() = 0;
        virtual void jobEnded() = 0;
    };

    static void run(const Work &work, const Progress &progress);

    // The listener of the jobs run from this thread; none (a tool, a worker's thread): nobody
    // is told.
    static void setListener(Listener *listener) { listener_ = listener; }
    static Listener *listener() { return listener_; }

private:
    static inline thread_local Listener *listener_ = nullptr;
};
