#include "TestApp.h"

namespace ztest {

QCoreApplication* ensureApp()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app;
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return &app;
}

}  // namespace ztest
