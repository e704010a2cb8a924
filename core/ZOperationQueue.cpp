/*
 * Starts copied work on Qt's global thread pool and sends results back through the main event
 * loop, logging to syslog whatever must be dropped during shutdown.
 */
#include "ZOperationQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <syslog.h>

QThreadPool* ZOperationQueue::threadPool() const
{
    return QThreadPool::globalInstance();
}

void ZOperationQueue::addOperation(std::function<void()> operation)
{
    if (!operation)
        return;
    QThreadPool* pool = threadPool();
    if (!pool) {
        syslog(LOG_ERR, "A background operation was dropped: the application is quitting");
        return;
    }
    pool->start(std::move(operation));
}

ZOperationQueue& sharedOperationQueue()
{
    static ZOperationQueue queue;
    return queue;
}

void performOnMainThread(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        syslog(LOG_ERR, "A result for the main thread was dropped: there is no application object");
        return;
    }
    // A queued connection defers the call even when the caller is already on the main thread, so
    // it does not run inside this function.
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}
