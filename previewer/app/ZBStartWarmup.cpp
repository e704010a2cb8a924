#include "ZBStartWarmup.h"

#include <QFontDatabase>
#include <QImageReader>

#include <system_error>

ZBStartWarmup::ZBStartWarmup()
{
    try {
        mThread = std::thread([] {
            // Both are safe from any thread; the main thread's first use waits for what is
            // still loading instead of loading it again.
            QImageReader::supportedImageFormats();
            QFontDatabase::families();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the window loads them itself.
    }
}

ZBStartWarmup::~ZBStartWarmup()
{
    if (mThread.joinable())
        mThread.join();
}
