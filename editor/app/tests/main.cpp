// The editor's tests run with one application object of the editor (child processes report on
// its event loop; fonts and windows need it) on the offscreen platform, without the event link.
#include "ZBApplication.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // also when the tests are only listed
    int qargc = 1;
    char name[] = "editor_app_tests";
    char* qargv[] = {name, nullptr};
    ZBApplication app(qargc, qargv, 0);
    return RUN_ALL_TESTS();
}
