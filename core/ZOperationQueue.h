// The process's one background operation queue. Work handed to it runs on the shared thread
// pool on data copied for it, and gives its result back with `performOnMainThread`: nothing is
// locked, and no object of the main thread is touched from the pool.
#pragma once

#include <functional>

class QThreadPool;

class ZOperationQueue {
public:
    // Runs the operation on a thread of the pool and returns at once. Once the application
    // object is gone (the process is quitting) there is no pool: the operation is dropped.
    void addOperation(std::function<void()> operation);
    // The application's global pool (as many threads as the machine has cores). Qt makes it
    // anew with each application object, so it is looked up at every use; null without one.
    QThreadPool* threadPool() const;
};

// Made on first use, kept until the process ends.
ZOperationQueue& sharedOperationQueue();

// Queues the call on the main thread's event loop and returns without waiting. Without an
// application object there is no main loop: the call is dropped and the fact logged.
void performOnMainThread(std::function<void()> call);
