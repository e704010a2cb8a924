// The application tests run in the program's application object; each test gets its own
// configuration folder.
#include "ZApplication.h"
#include "ZTFMFinders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's application object, without a signature: it never takes the bus name.
    ZApplication app(argc, argv, QStringLiteral("Galvora"), 0);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The font finders go before the static objects they use are destroyed.
    releaseTFMFinders();
    return result;
}
