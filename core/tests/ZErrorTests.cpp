/*
 * Exercises the error classes, their presentation and the localized tables against plists in a
 * test bundle. Constructing an error looks up its key, formats the text and stores it as the
 * global last error message; alerts and console lines then reach a presenter that only records
 * them. Since that message outlives the error object, many checks depend on the order of the
 * statements before them. Two tests at the end run without the fixture, on the shipped tables and
 * on sleepSeconds.
 */
#include "Bundle.h"
#include "PlistCodec.h"
#include "ZError.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Records what would be shown, and answers fixed facts for every window.
class RecordingPresenter : public ZAlertPresenter {
public:
    // In order: on screen, already showing a sheet, being a sheet itself, and not hidden or
    // miniaturised. These defaults allow a sheet.
    ZWindowFacts facts{true, false, false, true};
    std::vector<std::string> modal, sheets, console;

    ZWindowFacts windowFacts(const QObject*) override { return facts; }
    void runModalAlert(const QString& t) override { modal.push_back(t.toStdString()); }
    void beginSheetAlert(QObject*, const QString& t) override { sheets.push_back(t.toStdString()); }
    void appendAppConsoleText(const QString& t, bool front) override
    {
        // The front flag is folded into the text, so one string comparison checks both arguments.
        console.push_back(t.toStdString() + (front ? " [front]" : ""));
    }
};

class ZErrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set anew for each test, because one of them points the path at a folder that does not
        // exist. It has to come before the first error is built, as the texts are read from there.
        setMainBundleResourcePath(QStringLiteral(ZB_TEST_DATA_DIR "/resources"));
        setAlertPresenter(&presenter);
    }
    void TearDown() override { setAlertPresenter(nullptr); }
    RecordingPresenter presenter;
};

TEST_F(ZErrorTest, ConstructingAnErrorSetsTheLastErrorMessage)
{
    ZError plain("Test.Plain");
    EXPECT_EQ(lastErrorMessage(), "Plain text.");
    EXPECT_STREQ(plain.what(), "Plain text.");
    ZError args("Test.Args", QStringLiteral("a.tex"), 12);
    EXPECT_EQ(lastErrorMessage(), "a.tex has 12 lines");
    EXPECT_EQ(args.key(), "Test.Args");

    // A key without a text (missing or not a string) keeps the previous message.
    ZError missing("Test.Missing");
    EXPECT_EQ(lastErrorMessage(), "a.tex has 12 lines");
    ZError number("Test.Number");
    EXPECT_EQ(lastErrorMessage(), "a.tex has 12 lines");
    // The error's own text is empty even though the global message still holds the older one.
    EXPECT_STREQ(number.what(), "");
}

TEST_F(ZErrorTest, DetailsAreAppendedInParentheses)
{
    // The option is used twice: it fills the placeholder in the text and is then appended as the
    // detail.
    ZErrorWithOption withOption("Test.Option", QStringLiteral("a.tex"));
    EXPECT_EQ(lastErrorMessage(), "Cannot open a.tex. (a.tex)");

    ZFileErr file(QStringLiteral("本文.tex"), "File.Read");
    EXPECT_EQ(lastErrorMessage(), "Cannot read. (本文.tex)");
    // A null path adds no empty parentheses.
    ZFileErr nameless(QString(), "File.Read");
    EXPECT_EQ(lastErrorMessage(), "Cannot read.");

    appendToLastErrorMessage(QString());
    EXPECT_EQ(lastErrorMessage(), "Cannot read.");
    appendToLastErrorMessage(QStringLiteral("more"));
    EXPECT_EQ(lastErrorMessage(), "Cannot read. (more)");
}

TEST_F(ZErrorTest, OSErrorsAndCancellationAreShownOnlyWhenTheyShouldBe)
{
    ZOSErr err(-43);
    EXPECT_EQ(err.code(), -43);
    EXPECT_EQ(lastErrorMessage(), "System error -43.");
    err.alert();
    // Code 0 means no error, so neither an alert nor a console line appears for it. Of the six
    // presenting calls in this block, only err.alert() leaves a trace, which is why one modal
    // entry and an empty console are expected.
    ZOSErr noErr(0);
    noErr.alert();
    noErr.logToConsole(true);
    ZFileErr cancel(QStringLiteral("x.tex"), "File.UserCanceled.DontAlert");
    EXPECT_FALSE(cancel.shouldAlert());
    cancel.alert();
    cancel.alertForWindow(nullptr);
    cancel.logToConsole(false);
    ASSERT_EQ(presenter.modal.size(), 1u);
    EXPECT_EQ(presenter.modal[0], "System error -43.");
    EXPECT_TRUE(presenter.console.empty());

    ZError("Test.Plain").logToConsole(true);
    ASSERT_EQ(presenter.console.size(), 1u);
    EXPECT_EQ(presenter.console[0], "Plain text. [front]");
}

TEST_F(ZErrorTest, SheetOnlyOnAVisibleFreeWindow)
{
    // A bare QObject is enough, since the presenter ignores the pointer and answers from its
    // facts. Only null or not null matters to the code under test.
    QObject window;
    struct Case {
        const char* name;
        QObject* window;
        ZWindowFacts facts;
        bool sheet;
    };
    // Each row after the first two changes one fact of the sheet-friendly set, so a failure points
    // to the condition that was missed. Whatever rules out a sheet must lead to a modal alert, not
    // to silence.
    const Case cases[] = {
        {"visible window", &window, {true, false, false, true}, true},
        {"no window", nullptr, {true, false, false, true}, false},
        {"miniaturised or hidden", &window, {true, false, false, false}, false},
        {"window already shows a sheet", &window, {true, true, false, true}, false},
        {"window is itself a sheet", &window, {true, false, true, true}, false},
        {"window off screen", &window, {false, false, false, true}, false},
    };
    for (const Case& c : cases) {
        // The presenter is shared by all rows, so old entries would spoil the counts.
        presenter.modal.clear();
        presenter.sheets.clear();
        presenter.facts = c.facts;
        ZError("Test.Plain").alertForWindow(c.window);
        EXPECT_EQ(presenter.sheets.size(), c.sheet ? 1u : 0u) << c.name;
        EXPECT_EQ(presenter.modal.size(), c.sheet ? 0u : 1u) << c.name;
    }
    presenter.modal.clear();
    alertErrorForWindow("Test.Option", nullptr);
    // No arguments for the placeholder: the marker shows the mistake instead of garbage.
    ASSERT_EQ(presenter.modal.size(), 1u);
    EXPECT_EQ(presenter.modal[0], "Cannot open <missing %@>.");
}

TEST_F(ZErrorTest, ThrowHelpersThrowOnlyForAKey)
{
    // A null key stands for "no error", so a caller can pass on a key without testing it first.
    EXPECT_NO_THROW(throwFileError(QString(), QStringLiteral("a.tex")));
    EXPECT_NO_THROW(throwErrorWithOption(QString(), QStringLiteral("x")));
    try {
        throwFileError("File.Read", QStringLiteral("a.tex"));
        FAIL() << "no throw";
    } catch (const ZError& e) {
        // The helper's error is caught through the base class by reference, which keeps the key
        // and the alert decision of the thrown object.
        EXPECT_EQ(e.key(), "File.Read");
        EXPECT_TRUE(e.shouldAlert());
        EXPECT_EQ(lastErrorMessage(), "Cannot read. (a.tex)");
    }
    EXPECT_THROW(throwErrorWithOption("Test.Option", "b.tex"), ZErrorWithOption);
}

TEST_F(ZErrorTest, MessagesWithoutTouchingTheLastErrorMessage)
{
    // The temporary is gone at once, but its text stays as the last error message. The later check
    // compares with it to show that errorMessage and logErrorMessage left it alone.
    ZError("Test.Plain");
    EXPECT_EQ(errorMessage("Test.Args", "b.tex", 3), "b.tex has 3 lines");
    EXPECT_TRUE(errorMessage("Test.Missing").isNull());
    EXPECT_TRUE(errorMessage(QString()).isNull());
    logErrorMessage(false, "Test.Args", "c.tex", 1);
    // A key without a text logs nothing, not even an empty line, so the console still holds one
    // entry.
    logErrorMessage(false, "Test.Missing");
    EXPECT_EQ(lastErrorMessage(), "Plain text.");
    ASSERT_EQ(presenter.console.size(), 1u);
    EXPECT_EQ(presenter.console[0], "c.tex has 1 lines");

    // The message table is read at every formatting: without it nothing formats.
    setMainBundleResourcePath(QStringLiteral("/nonexistent"));
    EXPECT_TRUE(errorMessage("Test.Plain").isNull());
}

TEST_F(ZErrorTest, LocalizedTablesByPathOfKeys)
{
    // Each argument goes one dictionary deeper, and the last one must name a string.
    EXPECT_EQ(localizedString("Toolbar", "Sub", "Leaf"), "leaf text");
    EXPECT_EQ(localizedUndoActionName("Item-New"), "New Item");
    EXPECT_TRUE(localizedObject("Toolbar", "Sub").dict());
    EXPECT_TRUE(localizedObject().dict());
    // With no keys the result is the whole table.
    EXPECT_EQ(localizedObject().dict()->size(), 3u);
    // A string where a dictionary is needed ends the path with nothing.
    EXPECT_TRUE(localizedObject("Plain", "Sub").isNull());
    // The path ends at a dictionary, so there is no string to return.
    EXPECT_TRUE(localizedString("Toolbar", "Sub").isNull());
    EXPECT_TRUE(localizedObject("Nothing").isNull());
    const PlistValue groups = resourceValue("ShellTeXGroups");
    ASSERT_TRUE(groups.array());
    EXPECT_EQ(groups.array()->size(), 2u);
    EXPECT_TRUE(resourceValue("Missing").isNull());
    EXPECT_FALSE(bundlePlist("Missing.plist"));
    // The path would lead back into the resource folder itself, yet the lookup gives nothing:
    // names that climb out with ".." are not followed.
    EXPECT_FALSE(bundlePlist("../resources/Language.plist"));
}

TEST(ZErrorResources, ShippedTablesHoldATextForEveryKeyTheCoreThrows)
{
    // These are the real resources, read directly by path and not through the test bundle set by
    // the fixture.
    const QString dir = QStringLiteral(ZB_TEST_RESOURCE_DIR);
    const PlistReadResult errors = readPlistFile(dir + "/ErrorMessages.plist");
    ASSERT_TRUE(errors.ok()) << errors.error.toStdString();
    const PlistDict* table = errors.value.dict();
    ASSERT_TRUE(table);
    for (const char* key : {"File.Read", "File.Write", "File.Make", "File.Open", "File.NotFound", "File.IsFolder",
                            "File.Alias", "File.AliasData", "File.InvalidChars", "File.InvalidChars2",
                            "File.UserCanceled.DontAlert", "OSErr.Generic"}) {
        const QString* text = table->string_ForKey(key);
        ASSERT_TRUE(text) << key;
        // Keys thrown through file errors get no arguments, so their texts hold no placeholder;
        // the count of removed characters is formatted into File.InvalidChars2.
        if (QString(key) != "OSErr.Generic" && QString(key) != "File.InvalidChars2") {
            EXPECT_FALSE(text->contains('%')) << key;
        }
    }
    // The numeric code is formatted into this text, so it needs an integer placeholder.
    EXPECT_TRUE(table->string_ForKey("OSErr.Generic")->contains("%d"));
    for (const char* name : {"Language.plist", "Resources.plist"})
        EXPECT_TRUE(readPlistFile(dir + "/" + name).value.dict()) << name;
}

TEST(SleepSeconds, NegativeReturnsAtOnceAndShortSleepsSleep)
{
    const auto t0 = std::chrono::steady_clock::now();
    // If a negative time were turned into a huge unsigned one, the test would hang here.
    sleepSeconds(-1);
    sleepSeconds(0.002);
    // Only a lower bound can be relied on, since the system may wake a sleeping thread late.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2));
}

}  // namespace
