// The windows need an application object with widgets; the tables are the built application's.
#include "Bundle.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // TeX runs make the user's texmf tree and the trash lands in the data folder: both stay
    // out of the real home.
    QTemporaryDir home;
    qputenv("TEXMFHOME", QFile::encodeName(home.path() + "/texmf"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
