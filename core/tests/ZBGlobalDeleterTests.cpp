/*
 * Checks clean-up calls that are collected and run later, in reverse order of registration.
 * Functions are registered with an object pointer, a run calls and forgets them, and shared
 * pointers can be handed over to be released in the same run. The list is shared by the whole
 * process, so the fixture empties it before and after each test.
 */
#include "ZBGlobalDeleter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The list keeps only a raw pointer to an entry, so entry and log must outlive the run.
struct Entry {
    std::string name;
    std::vector<std::string>* log;
};

void logName(void* object)
{
    auto* e = static_cast<Entry*>(object);
    e->log->push_back(e->name);
}

class ZBGlobalDeleterTest : public ::testing::Test {
protected:
    // Each test starts without a process-wide list.
    void SetUp() override { runGlobalDeleters(); }
    void TearDown() override { runGlobalDeleters(); }

    std::vector<std::string> log;
};

TEST_F(ZBGlobalDeleterTest, RunsInReverseOrderOnce)
{
    Entry a{"A", &log}, b{"B", &log}, c{"C", &log};
    registerGlobalDeleter(logName, &a);
    registerGlobalDeleter(logName, &b);
    registerGlobalDeleter(logName, &c);
    EXPECT_TRUE(log.empty());
    runGlobalDeleters();
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
    // The first run emptied the list, so the log stays at three.
    runGlobalDeleters();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ZBGlobalDeleterTest, EmptyRunDoesNothing)
{
    runGlobalDeleters();
    runGlobalDeleters();
    EXPECT_TRUE(log.empty());
}

TEST_F(ZBGlobalDeleterTest, ReleaseAtTerminationDropsEachReference)
{
    struct Probe {
        explicit Probe(bool* flag) : destroyed(flag) {}
        ~Probe() { *destroyed = true; }
        bool* destroyed;
    };
    bool destroyed = false;
    auto object = std::make_shared<Probe>(&destroyed);
    releaseAtTermination(object);
    releaseAtTermination(object);
    // One local pointer plus two registered ones; the same object may be registered twice.
    EXPECT_EQ(object.use_count(), 3);
    runGlobalDeleters();
    EXPECT_EQ(object.use_count(), 1);
    EXPECT_FALSE(destroyed);

    std::weak_ptr<Probe> watch = object;
    // Now the list holds the last reference, and the run destroys the object.
    releaseAtTermination(std::move(object));
    EXPECT_FALSE(watch.expired());
    runGlobalDeleters();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(destroyed);
}

TEST_F(ZBGlobalDeleterTest, CleanUpRegisteringDuringTheRunStartsANewList)
{
    struct Chain {
        Entry late;
        Entry self;
    };
    Chain chain{{"late", &log}, {"first", &log}};
    // A lambda without captures converts to the plain function pointer needed; its state comes in
    // through the object.
    registerGlobalDeleter(
        [](void* object) {
            auto* c = static_cast<Chain*>(object);
            logName(&c->self);
            // Registered during a run, this waits for the next one.
            registerGlobalDeleter(logName, &c->late);
        },
        &chain);
    runGlobalDeleters();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    runGlobalDeleters();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
}

TEST(ZBObjDeleterTest, DestructionCallsOnce)
{
    int calls = 0;
    {
        ZBObj_Deleter d([](void* object) { ++*static_cast<int*>(object); }, &calls);
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);

    std::vector<std::string> log;
    Entry x{"X", &log}, y{"Y", &log};
    {
        // A list of its own runs its calls when it is destroyed.
        ZBGlobalDeleter list;
        list.addDeleterFunc_object(logName, &x);
        list.addDeleterFunc_object(logName, &y);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Y", "X"}));
}

}  // namespace
