// Keeps objects alive for the length of a drawing scope (a print run, a bitmap rendering):
// drawn documents must outlive the drawing call. The outermost live extender is the active
// one; inner ones change nothing.
#pragma once

#include <memory>

class ZCGLifeExtender {
public:
    ZCGLifeExtender();
    ~ZCGLifeExtender();
    ZCGLifeExtender(const ZCGLifeExtender&) = delete;
    ZCGLifeExtender& operator=(const ZCGLifeExtender&) = delete;

    // Kept until the active extender ends; with none, until the event loop turns again.
    static void keepAlive(std::shared_ptr<void> object);
    static bool hasActiveExtender();
};
