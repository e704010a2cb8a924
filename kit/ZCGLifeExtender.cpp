/*
 * Holds shared objects in one list that the outermost extender empties when it ends, or, without
 * an extender, in a QObject whose deferred deletion lets go of them.
 */
#include "ZCGLifeExtender.h"

#include <QCoreApplication>

#include <vector>

namespace {

ZCGLifeExtender* gActive = nullptr;

// Holds an object until the event loop deletes the holder.
class ReleaseWhenIdle : public QObject {
public:
    explicit ReleaseWhenIdle(std::shared_ptr<void> kept) : mKept(std::move(kept)) {}

private:
    std::shared_ptr<void> mKept;
};

std::vector<std::shared_ptr<void>>& keptList()
{
    static std::vector<std::shared_ptr<void>> list;
    return list;
}

}  // namespace

ZCGLifeExtender::ZCGLifeExtender()
{
    if (!gActive)
        gActive = this;
}

ZCGLifeExtender::~ZCGLifeExtender()
{
    if (gActive != this)
        return;
    // Both globals are reset before the objects die with the local list, so a destructor that
    // calls keepAlive does not alter a list being cleared.
    gActive = nullptr;
    std::vector<std::shared_ptr<void>> released;
    released.swap(keptList());
}

void ZCGLifeExtender::keepAlive(std::shared_ptr<void> object)
{
    if (!object)
        return;
    if (gActive) {
        keptList().push_back(std::move(object));
        return;
    }
    if (QCoreApplication::instance())
        (new ReleaseWhenIdle(std::move(object)))->deleteLater();
}

bool ZCGLifeExtender::hasActiveExtender()
{
    return gActive != nullptr;
}
