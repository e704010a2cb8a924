/*
 * Tests ZBWindowStates, which remembers a window state for each file, from loading and saving its
 * list to the background check of the stored files. The fixture puts the cache preferences and
 * XDG_DATA_HOME into a temporary home. A test first stores a plist under "WindowStates" and then
 * creates the states, because the list is read when they are constructed. The check runs on the
 * shared operation queue and posts its answer to the main thread, so it takes effect only while a
 * test processes events. Small subclasses stand in for the application's documents and count the
 * answers.
 */
#include "Bookmark.h"
#include "PlistCodec.h"
#include "ZBAlias.h"
#include "ZBCachePrefsDict.h"
#include "ZBWindowStates.h"
#include "ZOperationQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// Ages given to storedItem are in seconds, so limits in days are written as multiples of this.
constexpr double kDay = 86400.0;

// A document of the application: it stores its state under its file when asked.
class Document : public ZBWindowStateDocument {
public:
    // Keeps a reference to the states, which therefore have to outlive the document.
    Document(ZBWindowStates& states, const QString& path) : mStates(states), mRef(ZBFileRef::fileRefWithPath(path)) {}
    ZBFileRefPtr fileRefForWindowState() const override { return mRef; }
    bool preservesWindowState() const override { return false; }
    // Notes the flag of each request and also writes it into the stored state, so a test can tell
    // which request produced the entry it finds.
    void saveWindowStatePlist(bool full) override
    {
        asked.push_back(full);
        mStates.saveStatePlist_forFRef(PlistDict{{"frame", "{0,0,100,100}"}, {"full", full}}, mRef);
    }
    std::vector<bool> asked;

private:
    ZBWindowStates& mStates;
    ZBFileRefPtr mRef;
};

// Lets a test supply the open documents and see when, and on which thread, the answer of the
// background check arrives.
class TestStates : public ZBWindowStates {
public:
    using ZBWindowStates::ZBWindowStates;
    std::vector<ZBWindowStateDocument*> documents;
    int finished = 0;
    int* finishCounter = nullptr;  // outlives the states
    bool finishedOnMainThread = false;

    void finish_Validation(const ZBWindowStatesValidation& result) override
    {
        finishedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The base class runs before the counter goes up, so whoever waits for finished sees the
        // list already updated.
        ZBWindowStates::finish_Validation(result);
        ++finished;
        if (finishCounter)
            ++*finishCounter;
    }

protected:
    std::vector<ZBWindowStateDocument*> windowStateDocuments() const override { return documents; }
};

class WindowStatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The background check hands its answer to the main thread's event loop.
        if (!QCoreApplication::instance())
            ownApp = std::make_unique<QCoreApplication>(argc, argv);
        // Both locations are redirected before the cache dictionary is made, so it works inside
        // the temporary home from the start.
        setCachePrefsFolderPath(home.filePath("Morvane Preferences"));
        // An unset variable comes back as a null array, which lets TearDown tell it from one that
        // was set but empty.
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        caches = std::make_unique<ZBCachePrefsDict>();
    }
    void TearDown() override
    {
        // The order matters. The workers finish first, then their posted answers are delivered
        // while the states still exist. The states go before the caches they refer to, and the
        // application object goes last because events need it.
        waitForThePool();
        QCoreApplication::processEvents();
        states.reset();
        caches.reset();
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
        resetCachePrefsFolderPath();
        ownApp.reset();
    }

    TestStates& makeStates()
    {
        // Reads whatever the caches hold at this moment. An earlier object is destroyed here, so
        // references from a previous call are no longer valid.
        states = std::make_unique<TestStates>(*caches);
        return *states;
    }
    // The cleaned form makes paths comparable as plain strings.
    QString at(const QString& rel) const { return QDir::cleanPath(home.path() + "/" + rel); }
    QString make(const QString& rel)
    {
        const QString path = at(rel);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("text");
        return path;
    }
    // A stored item of the file (its bookmark data and path), last written `age` seconds ago.
    static PlistDict storedItem(const QString& path, double age, const PlistDict& state = PlistDict{{"sel", 1}})
    {
        // The bookmark is made from the file as it is now. Tests that move or delete the file do
        // so after this call, so the item still describes the old place.
        PlistDict item = ZBAlias::aliasWithFRef(ZBFileRef::fileRefWithPath(path))->plistForSave();
        item.set("@date", PlistDate{PlistDate::now().seconds - age});
        item.set("state", state);
        return item;
    }
    // Asks the alias and not the "path" key, so the result follows a file that was found again
    // elsewhere.
    static QString pathOf(const PlistDict& item) { return ZBAlias::aliasOfItem(item)->infoPath(); }
    static QStringList pathsOf(const std::vector<PlistDict>& items)
    {
        QStringList out;
        for (const PlistDict& item : items)
            out.append(pathOf(item));
        return out;
    }
    static void waitForThePool()
    {
        // Without a pool there is nothing to wait for. Waiting here does not deliver the answers;
        // that takes processEvents afterwards.
        if (QThreadPool* pool = sharedOperationQueue().threadPool())
            pool->waitForDone();
    }
    // Waits for the background check's answer, with a generous deadline.
    static bool waitForFinish(const TestStates& s, int count = 1)
    {
        QDeadlineTimer deadline(30000);
        // Processing events is what delivers the answer, so merely sleeping would run into the
        // deadline. The count is tested again at the end because the loop can also stop on time.
        while (s.finished < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return s.finished >= count;
    }

    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of SetUp.
    static inline int argc = 1;
    static inline char name[] = "core_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    QTemporaryDir home;
    QByteArray savedDataHome;
    std::unique_ptr<ZBCachePrefsDict> caches;
    std::unique_ptr<TestStates> states;
};

}  // namespace

TEST_F(WindowStatesTest, LoadingKeepsEachPathOnceAndDatesEveryItem)
{
    const QString a = make("a.tex"), b = make("b.tex");
    PlistDict undated = storedItem(b, 0);
    undated.remove("@date");
    // Of these five entries, two survive. The string is no item, and the one with only the path of
    // a missing file cannot be used. The older entry for a gives way to the later one.
    caches->storeCachePlist_forKey(PlistArray{storedItem(a, kDay, PlistDict{{"sel", 1}}), "not an item",
                                              PlistDict{{"path", at("gone.tex")}}, undated,
                                              storedItem(a, 0, PlistDict{{"sel", 2}})},
                                   "WindowStates");
    // Taken before loading, so the date given to the undated item cannot be earlier than this.
    const double before = PlistDate::now().seconds;
    TestStates& s = makeStates();
    ASSERT_EQ(s.stateList().size(), 2u);
    // The surviving entry for a is the last one stored, so b comes first. Joined strings make a
    // failure readable.
    EXPECT_EQ(pathsOf(s.stateList()).join("|").toStdString(), QStringList({b, a}).join("|").toStdString());
    EXPECT_GE(s.stateList()[0].date_ForKey("@date")->seconds, before);
    EXPECT_EQ(s.statePlistForFRef(ZBFileRef::fileRefWithPath(a)), PlistDict({{"sel", 2}}));
    // In memory an item carries its alias object under "@alias" in place of the bookmark data;
    // saving turns this round again.
    EXPECT_FALSE(s.stateList()[1].contains("bookmark"));
    EXPECT_TRUE(s.stateList()[1].contains("@alias"));

    // Anything but an array counts as no list.
    caches->storeCachePlist_forKey(PlistDict{{"x", 1}}, "WindowStates");
    EXPECT_TRUE(TestStates(*caches).stateList().empty());
}

TEST_F(WindowStatesTest, SavingDropsItemsOlderThanThirtyDaysAndKeepsTheNewestThousand)
{
    const QString old = make("old.tex"), recent = make("recent.tex");
    // One item on each side of the thirty day limit, with a day to spare so that the running time
    // of the test does not matter.
    caches->storeCachePlist_forKey(PlistArray{storedItem(old, 31 * kDay), storedItem(recent, 29 * kDay)},
                                   "WindowStates");
    PlistArray saved = makeStates().windowStates_ForSave();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(*saved[0].dict()->string_ForKey("path"), recent);
    // The saved form has to be plain data: the bookmark is back and the alias object, which exists
    // only in memory, is left out.
    EXPECT_TRUE(saved[0].dict()->data_ForKey("bookmark"));
    EXPECT_FALSE(saved[0].dict()->contains("@alias"));

    PlistArray many;
    // Item 0 is 60 * 1001 = 60060 seconds old and item 1000 just 60. Even the oldest is less than
    // a day old, so only the limit on the number can remove it.
    for (int i = 0; i < 1001; ++i)
        many.append(storedItem(make(QStringLiteral("many/%1.tex").arg(i)), 60.0 * (1001 - i)));
    caches->storeCachePlist_forKey(many, "WindowStates");
    // New states are needed because the previous ones were loaded from the shorter list.
    saved = makeStates().windowStates_ForSave();
    ASSERT_EQ(saved.size(), 1000u);
    EXPECT_EQ(*saved[0].dict()->string_ForKey("path"), at("many/1.tex"));  // the oldest one went
    EXPECT_EQ(*saved[999].dict()->string_ForKey("path"), at("many/1000.tex"));
}

TEST_F(WindowStatesTest, StoringLookingUpAndRemovingAnItem)
{
    const QString a = make("proj/a.tex");
    TestStates& s = makeStates();
    const ZBFileRefPtr ref = ZBFileRef::fileRefWithPath(a);
    s.saveStatePlist_forFRef(PlistDict{{"sel", 1}}, ref);
    // The second state for the same file replaces the first and adds no second item.
    s.saveStatePlist_forFRef(PlistDict{{"sel", 2}}, ref);
    ASSERT_EQ(s.stateList().size(), 1u);
    EXPECT_EQ(s.statePlistForFRef(ref), PlistDict({{"sel", 2}}));
    // The searches return a pointer into the list itself, so it should not be kept across a change
    // of the list.
    EXPECT_EQ(s.search_ByFRef(ref), &s.stateList()[0]);
    EXPECT_EQ(s.search_ByPath(a), &s.stateList()[0]);

    // Passing no state removes the item of that file.
    s.saveStatePlist_forFRef(std::nullopt, ref);
    EXPECT_TRUE(s.stateList().empty());

    // A reference whose file is gone changes nothing.
    s.saveStatePlist_forFRef(PlistDict{{"sel", 3}}, ref);
    const ZBFileRefPtr gone = ZBFileRef::fileRefWithPath(make("gone.tex"));
    ASSERT_TRUE(QFile::remove(at("gone.tex")));
    s.saveStatePlist_forFRef(PlistDict{{"sel", 4}}, gone);
    s.saveStatePlist_forFRef(std::nullopt, gone);
    // The one item left is the state 3 of a.tex; neither storing nor removing through the dead
    // reference touched it.
    EXPECT_EQ(s.stateList().size(), 1u);
}

TEST_F(WindowStatesTest, AMovedFileIsFoundByItsNameAndResolution)
{
    const QString a = make("proj/a.tex");
    caches->storeCachePlist_forKey(PlistArray{storedItem(a, kDay)}, "WindowStates");
    ASSERT_TRUE(QDir().mkpath(at("proj/old")));
    // Renamed after the item was stored, so its bookmark and path still name the old place.
    ASSERT_TRUE(QFile::rename(a, at("proj/old/a.tex")));
    TestStates& s = makeStates();
    const ZBFileRefPtr moved = ZBFileRef::fileRefWithPath(at("proj/old/a.tex"));
    // Both searches go by what the items already know and do not look for moved files, so they
    // have to come before the next lookup.
    EXPECT_FALSE(s.search_ByFRef(moved));  // not resolved yet
    EXPECT_FALSE(s.search_ByPath(moved->filePath()));
    // This lookup goes further: it resolves the item of the same file name and finds that it now
    // leads here. The alias keeps the new path, which is why the search that failed above succeeds
    // afterwards.
    EXPECT_EQ(s.statePlistForFRef(moved), PlistDict({{"sel", 1}}));
    // Now resolved, the first search finds it.
    EXPECT_EQ(s.search_ByFRef(moved), &s.stateList()[0]);
    EXPECT_EQ(pathOf(s.stateList()[0]), moved->filePath());

    // The path dictionary lends the states' aliases to other lists.
    std::vector<PlistDict> items{*ZBAlias::aliasItemFromPlist({{"path", moved->filePath()}, {"kind", "doc"}})};
    const PlistDict p2s = s.path2StateDictionary();
    // The item receives the very alias object of the matching state, so both lists share one
    // resolution. Its other keys, such as "kind", stay.
    s.synchronizeAliasItems_withP2SDictionary(items, &p2s);
    EXPECT_EQ(ZBAlias::aliasOfItem(items[0]), ZBAlias::aliasOfItem(s.stateList()[0]));
    EXPECT_EQ(*items[0].string_ForKey("kind"), "doc");
}

TEST_F(WindowStatesTest, TheFilesOpenAtQuitComeBackFrontMostLast)
{
    TestStates& s = makeStates();
    // No file is created for untitled.tex, so it stands for a document that has nothing on disk.
    Document a(s, make("a.tex")), b(s, make("b.tex")), c(s, make("c.tex")), untitled(s, at("untitled.tex"));
    // The frontmost document comes first. The untitled one in the middle shows that it is skipped
    // without disturbing the order of the others.
    s.documents = {&a, &b, &untitled, &c};
    s.saveCurrentPref();
    // While windows are to be restored, the documents are asked for their full state.
    EXPECT_EQ(a.asked, std::vector<bool>{true});
    EXPECT_TRUE(untitled.asked.empty());
    const PlistArray* last = caches->cachePlistForKey("LastFiles").array();
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 3u);
    EXPECT_EQ(*(*last)[0].dict()->string_ForKey("path"), at("a.tex"));
    EXPECT_EQ(*(*last)[2].dict()->string_ForKey("path"), at("c.tex"));
    EXPECT_EQ(caches->cachePlistForKey("WindowStates").array()->size(), 3u);

    const auto reopened = s.lastWindowAliasItems();
    // The stored order a, b, c comes back reversed, so that opening the files one after another
    // leaves a in front.
    ASSERT_TRUE(reopened);
    EXPECT_EQ(pathsOf(*reopened).join("|").toStdString(),
              QStringList({at("c.tex"), at("b.tex"), at("a.tex")}).join("|").toStdString());

    // Not restoring: the list is removed, the states are still kept.
    s.setRestoresLastWindows(false);
    s.saveCurrentPref();
    EXPECT_TRUE(caches->cachePlistForKey("LastFiles").isNull());
    EXPECT_FALSE(s.lastWindowAliasItems());
    // The second request asks for less than the full state, and that entry replaces the first one.
    EXPECT_EQ(a.asked, std::vector<bool>({true, false}));
    EXPECT_EQ(s.statePlistForFRef(ZBFileRef::fileRefWithPath(at("a.tex"))),
              PlistDict({{"frame", "{0,0,100,100}"}, {"full", false}}));
}

TEST_F(WindowStatesTest, TheBackgroundCheckUpdatesAndDropsItemsOnTheMainThread)
{
    const QString moved = make("proj/moved.tex"), deleted = make("proj/deleted.tex"),
                  trashed = make("proj/trashed.tex"), kept = make("proj/kept.tex");
    // Starts from the valid record of an existing file and moves it to a mount point that does not
    // exist, which imitates a file on an unplugged volume.
    auto record = zfiles::makeBookmarkRecord(kept);
    ASSERT_TRUE(record);
    record->mountPoint = at("volumes/Thesis");
    record->path = at("volumes/Thesis/offline.tex");
    record->searchFolders.clear();
    const PlistDict offline{{"bookmark", zfiles::encodeBookmark(*record)},
                            {"path", record->path},
                            {"@date", PlistDate::now()},
                            {"state", PlistDict()}};
    // The five items cover a moved, a deleted and a trashed file, one on a missing volume, and one
    // with only a path that still exists.
    caches->storeCachePlist_forKey(PlistArray{storedItem(moved, 0), storedItem(deleted, 0), storedItem(trashed, 0),
                                              offline, PlistDict{{"path", kept}, {"state", PlistDict()}}},
                                   "WindowStates");
    ASSERT_TRUE(QDir().mkpath(at("proj/sub")));
    ASSERT_TRUE(QFile::rename(moved, at("proj/sub/moved.tex")));
    ASSERT_TRUE(QFile::remove(deleted));
    // This is the user's trash under the XDG_DATA_HOME set in SetUp. The file still exists there,
    // yet its item is expected to go.
    ASSERT_TRUE(QDir().mkpath(at("data/Trash/files")));
    ASSERT_TRUE(QFile::rename(trashed, at("data/Trash/files/trashed.tex")));

    TestStates& s = makeStates();
    // Loading alone drops none of the five, so whatever disappears later is the work of the check.
    ASSERT_EQ(s.stateList().size(), 5u);
    const ZBAliasPtr movedAlias = ZBAlias::aliasOfItem(s.stateList()[0]);
    s.startValidation();
    // The list is untouched until the answer arrives on the main thread.
    EXPECT_EQ(movedAlias->aliasState(), ZBAlias::kStateNotResolved);
    ASSERT_TRUE(waitForFinish(s));
    EXPECT_TRUE(s.finishedOnMainThread);

    // The deleted and the trashed file are gone and the rest keep their order. The moved one shows
    // its new path.
    EXPECT_EQ(pathsOf(s.stateList()).join("|").toStdString(),
              QStringList({at("proj/sub/moved.tex"), record->path, kept}).join("|").toStdString());
    EXPECT_EQ(ZBAlias::aliasOfItem(s.stateList()[0]), movedAlias);  // updated in place
    EXPECT_EQ(movedAlias->aliasState(), ZBAlias::kStateResolved);
    // A missing volume does not prove that the file is gone, so the item stays and only its alias
    // state tells the difference.
    EXPECT_EQ(ZBAlias::aliasOfItem(s.stateList()[1])->aliasState(), ZBAlias::kStateVolumeUnavailable);
    EXPECT_EQ(ZBAlias::aliasOfItem(s.stateList()[2])->aliasState(), ZBAlias::kStateResolved);
}

TEST_F(WindowStatesTest, AnAnswerForStatesThatAreGoneIsDropped)
{
    const QString a = make("a.tex");
    caches->storeCachePlist_forKey(PlistArray{storedItem(a, 0)}, "WindowStates");
    // With the file removed, an answer that got through would have an item to drop.
    ASSERT_TRUE(QFile::remove(a));
    int answers = 0;
    TestStates& s = makeStates();
    // The counter belongs to the test because the states are destroyed before it is read.
    s.finishCounter = &answers;
    s.startValidation();
    // Destroyed while the check may be waiting, running or already done; each of these has to be
    // harmless.
    states.reset();
    // The operation has posted its answer once the pool is idle; delivering it must do nothing.
    waitForThePool();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);

    // The same answer reaches states that still live.
    TestStates& alive = makeStates();
    // The counterpart to the zero above: the same stored item and the same check do raise the
    // counter when the states live, so the zero means a dropped answer and not a check that failed
    // to run.
    alive.finishCounter = &answers;
    alive.startValidation();
    ASSERT_TRUE(waitForFinish(alive));
    EXPECT_EQ(answers, 1);
    // The file is gone, so the delivered answer empties the list.
    EXPECT_TRUE(alive.stateList().empty());
}

TEST_F(WindowStatesTest, TheSharedQueueRunsOffTheMainThreadAndAnswersOnIt)
{
    bool ranElsewhere = false, answered = false, answeredOnMain = false;
    QThread* const main = QThread::currentThread();
    // The flags are captured by reference and the thread pointer by value. The outer function runs
    // on a worker and sends the inner one back to the main thread.
    sharedOperationQueue().addOperation([&, main]() {
        ranElsewhere = QThread::currentThread() != main;
        performOnMainThread([&, main]() {
            answeredOnMain = QThread::currentThread() == main;
            answered = true;
        });
    });
    QDeadlineTimer deadline(30000);
    // The inner function runs only while this loop processes events, so answered is both set and
    // read on the main thread.
    while (!answered && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(answeredOnMain);
}
