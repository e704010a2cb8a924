/*
 * Hands out one QCoreApplication for the whole process, with static argc and argv because Qt
 * refers to them for its lifetime, and an environment stripped of GoogleTest's three shard
 * variables.
 */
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

QProcessEnvironment environmentForChosenCases()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    env.remove(QStringLiteral("GTEST_SHARD_STATUS_FILE"));
    return env;
}

}  // namespace ztest
