// Work the first window needs from Qt, done on a thread of its own while the program sets up
// its preferences and reads the document: the image format plugins (the menu bar's icons ask
// for them) and the font database (the window's texts are measured with it).
#pragma once

#include <thread>

class ZBStartWarmup {
public:
    // Starts the thread; the application object must exist.
    ZBStartWarmup();
    // Waits for the thread.
    ~ZBStartWarmup();
    ZBStartWarmup(const ZBStartWarmup&) = delete;
    ZBStartWarmup& operator=(const ZBStartWarmup&) = delete;

private:
    std::thread mThread;
};
