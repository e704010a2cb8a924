// The layer's tests run with one application object, on the offscreen platform, without the
// event link (signature 0) and with the cache preferences in a folder of their own.
#include "ZApplication.h"

#include "Bundle.h"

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
    char name[] = "platform_app_tests";
    char* qargv[] = {name, nullptr};
    ZApplication app(qargc, qargv, QStringLiteral("ZBAppTests"), 0);
    setMainBundleResourcePath(QStringLiteral(ZB_TEST_RESOURCE_DIR));
    return RUN_ALL_TESTS();
}
