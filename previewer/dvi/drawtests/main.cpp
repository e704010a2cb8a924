// Glyph rasterising needs the GUI application object (offscreen here).
#include "ZTFMFinders.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The finders go before the static objects they use are destroyed.
    releaseTFMFinders();
    return result;
}
