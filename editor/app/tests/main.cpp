// The preference tests run with one application object (child processes report on its event
// loop; fonts need a GUI application) on the offscreen platform.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // also when the tests are only listed
    int qargc = 1;
    char name[] = "editor_app_tests";
    char* qargv[] = {name, nullptr};
    QGuiApplication app(qargc, qargv);
    return RUN_ALL_TESTS();
}
