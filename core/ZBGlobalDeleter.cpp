#include "ZBGlobalDeleter.h"

#include <utility>

namespace {

// Never destroyed by static destruction: only runGlobalDeleters runs the clean-ups.
ZBGlobalDeleter* gGlobalDeleter = nullptr;

void dropReference(void* holder)
{
    delete static_cast<std::shared_ptr<void>*>(holder);
}

}  // namespace

ZBObj_Deleter::ZBObj_Deleter(ZBDeleterFunc func, void* object) : mFunc(func), mObj(object) {}

ZBObj_Deleter::~ZBObj_Deleter()
{
    mFunc(mObj);
}

ZBGlobalDeleter::~ZBGlobalDeleter()
{
    // Taken out before it runs, so a clean-up never sees itself in the list.
    while (!mDeleters.empty()) {
        std::unique_ptr<ZBObj_Deleter> last = std::move(mDeleters.back());
        mDeleters.pop_back();
    }
}

void ZBGlobalDeleter::addDeleterFunc_object(ZBDeleterFunc func, void* object)
{
    // The slot first: should the list fail to grow, no clean-up runs early.
    mDeleters.emplace_back();
    try {
        mDeleters.back().reset(new ZBObj_Deleter(func, object));
    } catch (...) {
        mDeleters.pop_back();
        throw;
    }
}

void registerGlobalDeleter(ZBDeleterFunc func, void* object)
{
    if (!gGlobalDeleter)
        gGlobalDeleter = new ZBGlobalDeleter;
    gGlobalDeleter->addDeleterFunc_object(func, object);
}

void releaseAtTermination(std::shared_ptr<void> object)
{
    auto holder = std::make_unique<std::shared_ptr<void>>(std::move(object));
    registerGlobalDeleter(dropReference, holder.get());
    static_cast<void>(holder.release());
}

void runGlobalDeleters()
{
    delete std::exchange(gGlobalDeleter, nullptr);
}
