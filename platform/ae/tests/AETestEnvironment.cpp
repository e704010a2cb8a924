// QtDBus needs an application object for the whole run.
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so both must live as long as it
        // does.
        static int argc = 1;
        static char name[] = "platform_ae_tests";
        static char* argv[] = {name, nullptr};
        // With an application already there mApp stays null, and TearDown deletes nothing.
        if (!QCoreApplication::instance())
            mApp = new QCoreApplication(argc, argv);
    }
    void TearDown() override
    {
        delete mApp;
        mApp = nullptr;
    }

private:
    QCoreApplication* mApp = nullptr;
};

// Registered during static initialization, before the tests run; GoogleTest owns and deletes the
// environment.
[[maybe_unused]] testing::Environment* const gEnv = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
