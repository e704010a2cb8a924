// Widgets need an application object; the tables come from the test fixture folder. Started
// with "--clipboard-peer ROLE ...", the program is the other side of a clipboard test instead.
#include "Bundle.h"
#include "ClipboardPeer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv)
{
    const bool peer = argc >= 2 && std::strcmp(argv[1], "--clipboard-peer") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMainBundleResourcePath(QStringLiteral(ZB_TEST_DATA_DIR "/resources"));
    if (peer) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return runClipboardPeer(args);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
