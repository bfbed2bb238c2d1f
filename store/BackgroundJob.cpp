// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundJob.h"

#include <QEventLoop>
#include <QObject>
#include <QScopeGuard>
#include <exception>
#include <thread>

void BackgroundJob::run(const Work &work, const Progress &progress)
{
    Listener *const listener = listener_;
    if (listener)
        listener->jobStarted();
    // Declared before the loop and the worker, so it is told once they have gone.
    const auto ended = qScopeGuard([listener] {
        if (listener)
            listener->jobEnded();
    });
    // Both live on the calling thread: the work posts to them, and what it posts is handled in
    // the order it was posted, the end after every step.
    QEventLoop loop;
    QObject told;
    std::exception_ptr failure;
    const Progress tell = [&told, &progress](qint64 done, qint64 total) {
        if (progress)
            QMetaObject::invokeMethod(
                &told, [&progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
    };
    // Joined on the way out whatever happens, before what it posts to goes.
    std::jthread worker([&] {
        try {
            work(tell);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The application quitting ends the loop early: the work still runs to its end (its
    // transaction is committed or rolled back, never left half done) before the caller goes on.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
