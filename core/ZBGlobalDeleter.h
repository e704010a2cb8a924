// Clean-ups of program-wide objects, run at quit in reverse order of registration.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

using ZBDeleterFunc = void (*)(void* object);

// Runs its function with its argument once, when destroyed. The argument is not owned.
class ZBObj_Deleter {
public:
    ZBObj_Deleter(ZBDeleterFunc func, void* object);
    ~ZBObj_Deleter();
    ZBObj_Deleter(const ZBObj_Deleter&) = delete;
    ZBObj_Deleter& operator=(const ZBObj_Deleter&) = delete;

private:
    ZBDeleterFunc mFunc;
    void* mObj;
};

// Destroying the list runs its clean-ups, the last registered first.
class ZBGlobalDeleter {
public:
    ZBGlobalDeleter() = default;
    ~ZBGlobalDeleter();
    ZBGlobalDeleter(const ZBGlobalDeleter&) = delete;
    ZBGlobalDeleter& operator=(const ZBGlobalDeleter&) = delete;

    void addDeleterFunc_object(ZBDeleterFunc func, void* object);

private:
    std::vector<std::unique_ptr<ZBObj_Deleter>> mDeleters;
};

// Appends to the process-wide list, which is made on the first registration.
void registerGlobalDeleter(ZBDeleterFunc func, void* object);

// Drops this one reference at termination; an object given twice is released twice.
void releaseAtTermination(std::shared_ptr<void> object);

// Runs and forgets the process-wide list. A registration made meanwhile starts a new list.
void runGlobalDeleters();
