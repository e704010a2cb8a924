// Glyph rasterising needs the GUI application object (offscreen here).
#include "ZBCachePrefsDict.h"
#include "ZTFMFinders.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The font scans keep their indexes in the cache preferences: not the user's.
    QTemporaryDir cache;
    setCachePrefsFolderPath(cache.path());
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The finders go before the static objects they use are destroyed.
    releaseTFMFinders();
    return result;
}
