// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QString>

struct sqlite3;

// How a connection waits for another program to let go of the book: in short steps, up to a
// limit, after which the request is refused as locked. Whoever waits can go on with its own
// work between the steps (the window keeps painting and answering).
class LockWait
{
public:
    // Told at each step of a wait; it does the step's waiting itself.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The book at path has been busy for elapsed milliseconds; returns after about step.
        virtual void waitStep(const QString &path, qint64 elapsed, int step) = 0;
    };

    // Makes db wait this way for the book at path.
    LockWait(sqlite3 *db, const QString &path, int limitMilliseconds);
    LockWait(const LockWait &) = delete;
    LockWait &operator=(const LockWait &) = delete;

    // The listener of every connection made on this thread; none (as on a worker's thread, whose
    // wait a window must not be drawn from): a plain sleep.
    static void setListener(Listener *listener) { listener_ = listener; }
    static Listener *listener() { return listener_; }

    // While one lives, no connection of this thread waits: a busy book answers at once (for lookups
    // that are only a help, such as the names offered while typing).
    class NoWaiting
    {
    public:
        NoWaiting() { ++depth_; }
        ~NoWaiting() { --depth_; }
        NoWaiting(const NoWaiting &) = delete;
        NoWaiting &operator=(const NoWaiting &) = delete;
    };

private:
    static int onBusy(void *self, int tries);

    static inline thread_local Listener *listener_ = nullptr;
    static inline thread_local int depth_ = 0;

    QString path_;
    int limit_;
    QElapsedTimer waited_;
};
