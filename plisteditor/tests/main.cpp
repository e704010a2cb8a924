// Nodewell's library tests: one application object on the offscreen platform, without the
// event link, with the user defaults and cache preferences in a folder of their own.
#include "Bundle.h"
#include "MyAppDelegate.h"
#include "ZApplication.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    int qargc = 1;
    char name[] = "plisteditor_tests";
    char* qargv[] = {name, nullptr};
    ZApplication app(qargc, qargv, QStringLiteral("Nodewell"), 0);
    setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
    registerNodewellDocumentTypes();
    return RUN_ALL_TESTS();
}
