// The built program under a display server and a session bus of its own, driven by simulated
// keys and by events: what it keeps at quit and brings back at the next launch, the handover
// of a second launch, and the walk of a new user.
#include "TestDaemon.h"
#include "XvfbScreen.h"
#include "AppTestSupport.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "PlistCodec.h"
#include "TestApp.h"
#include "ZBAEHelpers.h"
#include "ZDVISourceSync.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Declared ahead because settledScreen in the fixture calls it before its definition further down.
int inkCount(const QImage& image);

using ztest::Daemon;

// Gives each test a virtual screen, a session bus and empty folders of its own. The previewer,
// xdotool and aesend are all started with mEnv, so they meet on that screen and bus and leave the
// user's desktop and settings alone. Results are read from the screen's picture, from window
// titles and from the plist files left after a quit.
class ProgramTest : public ::testing::Test {
protected:
    // The order counts: the display number and the bus address are printed by the two servers, and
    // the environment is built from them. A skip or a failed assertion here keeps the test's body
    // from running.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty() ||
            QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "Xvfb, xdotool and dbus-daemon are needed";
        // The folder must exist before the server starts, because -fbdir makes Xvfb put its screen
        // file there.
        QDir().mkpath(mConfig.path() + "/fb");
        // With -displayfd 1 the server chooses a free display and prints its number once it is
        // ready, so test runs side by side do not clash. -noreset matters because xdotool connects
        // and leaves again for each action, and the server would otherwise reset when its last
        // client goes.
        mX = std::make_unique<Daemon>(QStringLiteral("Xvfb"),
                                      QStringList{"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24",
                                                  "-fbdir", mConfig.path() + "/fb", "-nolisten", "tcp"});
        ASSERT_FALSE(mX->line().isEmpty());
        // --nofork keeps the bus daemon a direct child of the test, and --print-address=1 writes
        // its address to standard output, where line() picks it up.
        mBus = std::make_unique<Daemon>(QStringLiteral("dbus-daemon"),
                                        QStringList{"--session", "--nofork", "--print-address=1"});
        ASSERT_FALSE(mBus->line().isEmpty());
        mEnv = QProcessEnvironment::systemEnvironment();
        // The server prints the bare number: 99 becomes the display ":99".
        mEnv.insert("DISPLAY", ":" + mX->line());
        mEnv.insert("DBUS_SESSION_BUS_ADDRESS", mBus->line());
        // Chosen explicitly, so that a platform set in the caller's environment cannot take the
        // program off the virtual screen.
        mEnv.insert("QT_QPA_PLATFORM", "xcb");
        // Configuration, data and runtime files share one temporary folder, which starts empty:
        // each test begins as a new user.
        mEnv.insert("XDG_CONFIG_HOME", mConfig.path());
        mEnv.insert("XDG_DATA_HOME", mConfig.path() + "/data");
        mEnv.insert("XDG_RUNTIME_DIR", mConfig.path());
        // A runtime folder is expected to be open to its owner only, hence mode 0700.
        QFile::setPermissions(mConfig.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Runs one xdotool command to its end and returns what it printed. Its exit status is not
    // looked at: a failed or timed-out command gives an empty or partial answer, and the tests
    // notice by a missing window or an unchanged picture.
    QString xdotool(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(mEnv);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The ids of the visible windows whose title holds the text.
    QStringList windowsNamed(const QString& title)
    {
        // xdotool treats the name as a regular expression found anywhere in the title, so the dot
        // of "paper.dvi" matches any character. Documents open at the same time need names that do
        // not contain each other.
        const QString out = xdotool({"search", "--onlyvisible", "--name", title});
        // Splitting an empty string gives a list with one empty entry, which would count as a
        // window; hence the separate answer for no output.
        return out.isEmpty() ? QStringList() : out.split('\n');
    }

    // The id of the window whose title holds the text, waiting for it to show.
    QString waitForWindow(const QString& title)
    {
        // 150 rounds with pauses of 100 ms make at least 15 seconds. After that the empty string
        // comes back, which the callers assert on.
        for (int i = 0; i < 150; ++i) {
            const QStringList ids = windowsNamed(title);
            if (!ids.isEmpty())
                return ids.first();
            QThread::msleep(100);
        }
        return QString();
    }

    // Presses the keys one after another, each a whole chord such as "ctrl+2". The focus is set
    // once, before the first key: later keys go to whatever has the focus by then, so {"alt+v",
    // "i"} opens a menu and then chooses in it.
    void keys(const QString& window, const QStringList& list)
    {
        xdotool({"windowfocus", "--sync", window});
        for (const QString& key : list) {
            // The pause lets a menu or dialog opened by this key appear before the next key is
            // sent.
            xdotool({"key", key});
            QThread::msleep(300);
        }
    }

    // Takes mEnv as it is at this moment, so a test that adds PATH or HOME must do it before the
    // call. An assertion that fails here leaves this function only; the caller then stops at the
    // window that does not show.
    void start(QProcess& program, const QStringList& args)
    {
        program.setProcessEnvironment(mEnv);
        // The program's error messages go straight into the test's log, while its standard output
        // stays with the QProcess.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(ZB_GALVORA_BIN), args);
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Sends an event to the running previewer; the exit status of aesend (its output, the
    // result only, in `output`).
    int send(const QStringList& args, QString* output = nullptr)
    {
        // Each event is one run of aesend, with "gVlv" fixed as the first name and the caller's
        // arguments after it. The wait of 30 seconds is longer than the 20 given with -t, so
        // aesend can end by itself and report.
        QProcess p;
        p.setProcessEnvironment(mEnv);
        p.start(QStringLiteral(ZB_BIN_DIR "/aesend"), QStringList{"-r", "-t", "20", "gVlv"} + args);
        p.waitForFinished(30000);
        // Both channels are joined and trimmed, so a result and an error message can be checked in
        // the same way.
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
        return p.exitCode();
    }

    // Reads the file that Xvfb keeps under the -fbdir folder given in SetUp; no client connection
    // is needed for a picture.
    QImage screen() { return ztest::readXvfbScreen(mConfig.path() + "/fb/Xvfb_screen0"); }

    // The screen with the window's menu bar and toolbar greyed out: the toolbar's graphics-mode
    // image is drawn in the selection colour, which the pages' selection is told by.
    QImage pagesOnly(const QImage& shot, const QString& window)
    {
        // The window's top edge comes from the "Y=" line of xdotool's shell output. Without such a
        // line it stays 0, and the band is masked from the top of the screen.
        int top = 0;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n'))
            if (line.startsWith("Y="))
                top = line.mid(2).toInt();
        // A 32-bit format is needed so that setPixel takes a colour and not an index into a colour
        // table.
        QImage masked = shot.convertToFormat(QImage::Format_RGB32);
        // The band is 64 rows high and as wide as the screen: for a window at y = 0 the rows 0 to
        // 63 are greyed. The limit keeps a low window from writing below the picture.
        const int bottom = std::min(masked.height(), top + 64);
        // Grey 200 is neutral for the counters used on the result: blue minus red is 0, so it is
        // no selection, and it is below the 250 that whitePaper asks for.
        for (int y = 0; y < bottom; ++y)
            for (int x = 0; x < masked.width(); ++x)
                masked.setPixel(x, y, qRgb(200, 200, 200));
        return masked;
    }

    // The screen once it shows text and has stopped changing (the pages are drawn).
    // The screen once something is drawn (minInk dark pixels: a page of a few words at a small
    // scale has less than a page of text) and it stays the same for a moment.
    QImage settledScreen(int minInk = 200)
    {
        // First phase, up to about ten seconds: wait for enough ink. Without it an empty screen
        // that stays the same would count as settled before the program has drawn anything.
        for (int i = 0; i < 100 && inkCount(screen()) < minInk; ++i)
            QThread::msleep(100);
        QImage last = screen();
        // Second phase: pictures 250 ms apart are compared until two are equal. After 40 rounds
        // the last one is returned although it may still be changing, so the caller's own check
        // decides.
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(250);
            QImage now = screen();
            // Two null images compare equal, so a screen that cannot be read must be kept from
            // passing as a still one.
            if (!now.isNull() && now == last)
                return now;
            last = now;
        }
        return last;
    }

    // Keeps the picture where the developer looks at it.
    void keepScreenshot(const QImage& image, const QString& name)
    {
        const QString folder = QStringLiteral(ZB_OUTPUT_DIR "/galvora");
        QDir().mkpath(folder);
        image.save(folder + '/' + name + ".png");
    }

    // Reads what the previewer stored at its last quit, so it is of use only after the program has
    // ended. A file that is missing, unreadable or not a dictionary gives an empty dictionary, and
    // the test fails at its first lookup.
    PlistDict caches()
    {
        QFile f(mConfig.path() + "/Galvora Preferences/Caches.plist");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const PlistReadResult r = readPlist(f.readAll());
        return r.value.dict() ? *r.value.dict() : PlistDict();
    }

    // The state stored for the only window of the last quit.
    PlistDict onlyWindowState()
    {
        const PlistDict stored = caches();
        const PlistArray* states = stored.array_ForKey("WindowStates");
        if (!states || states->count() != 1 || !states->dictionary_AtIndex(0))
            return {};
        const PlistDict* state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
        return state ? *state : PlistDict();
    }

    // Declared before the two daemons, so it is destroyed after them: members go in reverse order,
    // and the screen file and runtime files lie in this folder.
    QTemporaryDir mConfig;
    QTemporaryDir mDocs;
    std::unique_ptr<Daemon> mX;
    std::unique_ptr<Daemon> mBus;
    // The environment for the started programs. Tests add to it, for example a folder in front of
    // PATH, before they call start.
    QProcessEnvironment mEnv;
};

// Two runs with one set of folders: the first changes the view and quits, the second is given no
// file and quits at once. The same state after both shows that it was restored and stored again
// without drift.
TEST_F(ProgramTest, WindowsComeBackWithTheirPlaceAndViewAtTheNextLaunch)
{
    const std::optional<QString> dvi = typesetWithPlatex(mDocs.path(), "paper", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);

    QProcess first;
    start(first, {*dvi});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    // The first launch made the preference folders.
    for (const char* sub : {"resources", "texts", "texts/font maps", "texts/font maps/glyph_maps"})
        EXPECT_TRUE(QFileInfo(mConfig.path() + "/Galvora Preferences/" + sub).isDir()) << sub;
    // Ctrl+2 gives the "fit to width" checked below, Next moves one page down, and Ctrl+Q makes
    // the program write its state.
    keys(window, {"ctrl+2", "Next", "ctrl+q"});
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);

    PlistDict stored = caches();
    const PlistArray* last = stored.array_ForKey("LastFiles");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count(), 1);
    const PlistArray* states = stored.array_ForKey("WindowStates");
    // The null check comes first in the condition, so count() is not called without an array.
    ASSERT_TRUE(states && states->count() == 1);
    const PlistDict* state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state->dictionary_ForKey("view pref")->string_ForKey("sizing"), QStringLiteral("fit to width"));
    // The page shows its whole width: the place is a page value, one page down.
    const PlistValue* scroll = state->number_ForKey("scroll");
    ASSERT_TRUE(scroll);
    // Pages count from 0, so the second page is 1.0. A value that is no number is read as 0 and
    // fails as well.
    EXPECT_NEAR(scroll->real().value_or(0), 1.0, 0.01);
    EXPECT_TRUE(state->string_ForKey("frameRatio"));

    const QString prefPath = mConfig.path() + "/Galvora Preferences/Galvora.pref.plist";
    ASSERT_TRUE(QFileInfo::exists(prefPath));
    QFile pref(prefPath);
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    // Bytes and date are both kept: a rewrite with equal contents would show in the date alone.
    const QByteArray prefBytes = pref.readAll();
    pref.close();
    const QDateTime prefDate = QFileInfo(prefPath).lastModified();
    // More than a second passes, so that a rewrite would change the date even where file times are
    // kept in whole seconds.
    QThread::msleep(1100);

    // No file asked for: the window of the last quit comes back where it was.
    QProcess second;
    start(second, {});
    const QString again = waitForWindow("paper.dvi");
    ASSERT_FALSE(again.isEmpty());
    keys(again, {"ctrl+q"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    // Assigning the new dictionary ends the life of the old contents, so states and state, which
    // point into it, are looked up again before use.
    stored = caches();
    states = stored.array_ForKey("WindowStates");
    ASSERT_TRUE(states && states->count() == 1);
    state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
    ASSERT_TRUE(state && state->number_ForKey("scroll"));
    EXPECT_NEAR(state->number_ForKey("scroll")->real().value_or(0), 1.0, 0.01);
    EXPECT_EQ(*state->dictionary_ForKey("view pref")->string_ForKey("sizing"), QStringLiteral("fit to width"));

    // A quit without changes leaves the preference file as it was.
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    EXPECT_EQ(pref.readAll(), prefBytes);
    EXPECT_EQ(QFileInfo(prefPath).lastModified(), prefDate);
}

// The share of sampled pixels that differ between two screens of the same size.
double differingShare(const QImage& a, const QImage& b)
{
    // Pictures that cannot be compared count as wholly different, so a check for sameness fails on
    // them instead of dividing by zero.
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    // Every second row and column is sampled, a quarter of the pixels: 640 x 512 = 327,680 samples
    // on the 1280 x 1024 screen. A share of 0.01 is therefore about 3,277 samples.
    int differ = 0, all = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2, ++all)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++differ;
    return double(differ) / all;
}

// Dark pixels (text) in the screen; the root window of the server is black.
int inkCount(const QImage& image)
{
    // A dark pixel counts only when the pixel four to its right is light, as at the edge of a
    // stroke on paper. Inside the black root window both are dark, so that area adds nothing,
    // however large it is.
    int ink = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) < 80 && x + 4 < image.width() && qGray(image.pixel(x + 4, y)) > 200)
                ++ink;
    return ink;
}

// The first process stays running while three further launches come and go. Each must end by
// itself with status 0 while the first keeps running, and the windows are counted only after all
// three.
TEST_F(ProgramTest, ASecondLaunchHandsItsFilesToTheRunningPreviewer)
{
    const std::optional<QString> first = typesetWithPlatex(mDocs.path(), "first", QString::fromUtf8(kYokoSource));
    const std::optional<QString> second = typesetWithPlatex(mDocs.path(), "second", QString::fromUtf8(kTateSource));
    ASSERT_TRUE(first && second);

    QProcess running;
    start(running, {*first});
    ASSERT_FALSE(waitForWindow("first.dvi").isEmpty());

    // Each later launch gives its request to the running previewer on the bus and ends.
    struct Launch {
        QStringList args;
        const char* what;
    };
    // The order matters for the counts below: the second file is new to the running previewer,
    // while "/./first.dvi" is the same file spelt differently and must not lead to a second
    // window.
    const Launch launches[] = {
        {{*second}, "a file not open yet opens in a window of its own"},
        {{mDocs.path() + "/./first.dvi"}, "an open file, by another path, is read again in its window"},
        {{}, "no file: the running previewer comes to the front"},
    };
    for (const Launch& launch : launches) {
        QProcess again;
        start(again, launch.args);
        ASSERT_TRUE(again.waitForFinished(30000)) << launch.what;
        EXPECT_EQ(again.exitCode(), 0) << launch.what;
        EXPECT_EQ(running.state(), QProcess::Running) << launch.what;
    }
    EXPECT_FALSE(waitForWindow("second.dvi").isEmpty());
    // Time for a window opened by mistake to appear, since the next checks ask for exactly one of
    // each.
    QThread::msleep(500);
    EXPECT_EQ(windowsNamed("first.dvi").size(), 1);
    EXPECT_EQ(windowsNamed("second.dvi").size(), 1);

    // The quit event ends it in order: both windows are remembered for the next launch.
    EXPECT_EQ(send({"aevt", "quit"}), 0);
    ASSERT_TRUE(running.waitForFinished(20000));
    // Checked beside the exit code, because the code of a crashed process has no meaning.
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    const PlistDict stored = caches();
    const PlistArray* last = stored.array_ForKey("LastFiles");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->count(), 2);
}

// Walks from an empty start to a relaunch, comparing pictures of the screen. Neighbouring steps
// must differ, and the last picture before the quit must match the one after the relaunch.
TEST_F(ProgramTest, ANewUserOpensPagesZoomsRotatesQuitsAndComesBackToTheSamePlace)
{
    // Three pages full of text, so that each step changes much of the window.
    QString body;
    // Twelve paragraphs a page put enough ink on the screen that a page turn, zoom or rotation
    // goes clearly beyond the threshold for a change.
    for (int page = 1; page <= 3; ++page) {
        body += QStringLiteral("\\section{第%1節}\n").arg(page);
        for (int i = 0; i < 12; ++i)
            body += QStringLiteral("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
                                   "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\n\n");
        body += QStringLiteral("\\newpage\n");
    }
    const std::optional<QString> dvi = typesetWithPlatex(
        mDocs.path(), "paper",
        QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n%1\\end{document}\n").arg(body));
    ASSERT_TRUE(dvi);

    // Started without a file, the previewer asks for one.
    QProcess galvora;
    start(galvora, {});
    QString panel;
    // The title of the file panel is not assumed: the search goes by process id, and the name "."
    // matches any title that is not empty. The first id found is taken.
    for (int i = 0; i < 150 && panel.isEmpty(); ++i) {
        panel = xdotool({"search", "--onlyvisible", "--pid", QString::number(galvora.processId()), "--name", "."})
                    .section('\n', 0, 0);
        QThread::msleep(100);
    }
    ASSERT_FALSE(panel.isEmpty());
    xdotool({"windowfocus", "--sync", panel});
    // The path is typed into the panel as a user would, with 20 ms between the characters; Return
    // then accepts it.
    xdotool({"type", "--delay", "20", *dvi});
    QThread::msleep(300);
    xdotool({"key", "Return"});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage opened = settledScreen();
    keepScreenshot(opened, "walk-1-opened");
    EXPECT_GT(inkCount(opened), 200) << "the first page shows its text";

    struct Step {
        QStringList keys;
        const char* name;
    };
    // Each step changes what the window shows.
    const Step steps[] = {
        {{"Next"}, "walk-2-next-page"},
        {{"alt+v", "i"}, "walk-3-zoomed-in"},
        {{"alt+v", "f"}, "walk-4-rotated-left"},
        {{"alt+v", "a"}, "walk-5-upright-again"},
    };
    // Moves along with the steps, so each picture is compared with the one just before it. After
    // the loop it holds the view at the quit, which the relaunch must reproduce.
    QImage before = opened;
    for (const Step& step : steps) {
        keys(window, step.keys);
        const QImage now = settledScreen();
        keepScreenshot(now, step.name);
        // 0.005 of the 327,680 samples is about 1,638 that must have changed.
        EXPECT_GT(differingShare(before, now), 0.005) << step.name;
        EXPECT_GT(inkCount(now), 200) << step.name;
        before = now;
    }

    keys(window, {"ctrl+q"});
    ASSERT_TRUE(galvora.waitForFinished(15000));
    EXPECT_EQ(galvora.exitCode(), 0);

    // The next launch shows the same place at the same zoom.
    QProcess again;
    start(again, {});
    const QString back = waitForWindow("paper.dvi");
    ASSERT_FALSE(back.isEmpty());
    const QImage reopened = settledScreen();
    keepScreenshot(reopened, "walk-6-reopened");
    EXPECT_LT(differingShare(before, reopened), 0.01);
    keys(back, {"ctrl+q"});
    ASSERT_TRUE(again.waitForFinished(15000));
    EXPECT_EQ(again.exitCode(), 0);
}

// Pixels of the selection's blue.
int selectionBlue(const QImage& image)
{
    // Counts on every second row and column. A pixel counts when blue is above 150 and exceeds red
    // by more than 60: (100, 160, 255) does, white and greys do not, since their blue and red are
    // equal.
    int blue = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb c = image.pixel(x, y);
            if (qBlue(c) - qRed(c) > 60 && qBlue(c) > 150)
                ++blue;
        }
    return blue;
}

// One running previewer receives a series of events, and the order carries the test: a find in the
// open file, requests that must fail, a second file opened by a find, a rewritten file, the list
// of files, a close and the quit.
TEST_F(ProgramTest, TheEditorsForwardFindShowsThePlaceAndTheDVIsAreListedAndClosed)
{
    const QByteArray source = "\\documentclass{jarticle}\n\\begin{document}\n"
                              "最初の段落には特別な言葉はありません。\n\n"
                              "吾輩は猫である。名前はまだ無い。\n\n"
                              "どこで生れたかとんと見当がつかぬ。\n\\end{document}\n";
    // -src-specials makes TeX write source positions into the DVI; without them a place in the
    // source could not be matched with a place on the page.
    const QString paper = ztest::typesetSource(mDocs.path(), "platex", "paper", source, {"-src-specials"});
    const QString other = ztest::typesetSource(mDocs.path(), "platex", "other", source, {"-src-specials"});
    ASSERT_FALSE(paper.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    // The file really exists, so the request that names it is refused for its contents and not for
    // a missing file.
    const QString notes = ztest::writeFile(mDocs.path() + "/notes.txt", "not a document\n");

    QProcess galvora;
    start(galvora, {paper});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage before = settledScreen();
    // The base for the check after the find: with the toolbar masked, next to no selection blue
    // may show yet.
    EXPECT_LT(selectionBlue(pagesOnly(before, window)), 20);

    // The editor's request for line 5 of the source: the place is selected.
    const QStringList atLine5 = {"Text=utf8:吾輩は猫である", "At  =utf8:paper.tex", "FndB=long:5", "FndE=long:6"};
    QString answer;
    EXPECT_EQ(send(QStringList{"gVlv", "FndR", "iDvi=file:" + paper} + atLine5, &answer), 0) << answer.toStdString();
    EXPECT_EQ(answer, "0");
    const QImage found = settledScreen();
    keepScreenshot(found, "forward-find-selected");
    EXPECT_GT(selectionBlue(pagesOnly(found, window)), 80);

    struct Request {
        QStringList args;
        int exitCode;  // of aesend: 1 when the reply carries an error
        const char* result;
        const char* what;
    };
    // The refused requests come before the ones that succeed. The fourth row opens other.dvi,
    // which the later close request needs, and the last repeats the find with the extra parameter
    // of a forced reread.
    const Request requests[] = {
        // clang-format off
        {QStringList{"gVlv", "FndR"} + atLine5, 1, "-1715", "no DVI named"},
        {{"gVlv", "FndR", "iDvi=file:" + paper, "Text=utf8:存在しない言葉です"}, 1, "-10000", "no match"},
        {{"gVlv", "FndR", "iDvi=file:" + notes, "Text=utf8:吾輩は猫である"}, 1, "-10000", "a file that is no book"},
        {QStringList{"gVlv", "FndR", "iDvi=file:" + other} + atLine5, 0, "0", "a DVI not open yet opens and is selected"},
        {QStringList{"gVlv", "FndR", "iDvi=file:" + paper, "FndO=bool:true"} + atLine5, 0, "0", "a forced reread"},
        // clang-format on
    };
    for (const Request& r : requests) {
        EXPECT_EQ(send(r.args, &answer), r.exitCode) << r.what;
        // Containment is enough because an error number may be printed with more text round it.
        EXPECT_TRUE(answer.contains(QLatin1String(r.result))) << r.what << ": " << answer.toStdString();
    }
    EXPECT_FALSE(waitForWindow("other.dvi").isEmpty());
    // The refused request for notes.txt must not leave a window behind.
    EXPECT_TRUE(windowsNamed("notes.txt").isEmpty());

    // A DVI rewritten by TeX is read again before the find: the new text is found.
    QThread::msleep(1100);
    QByteArray changed = source;
    // Adds a sentence in front of the last paragraph. The same job name makes platex overwrite
    // paper.dvi while the previewer has it open.
    changed.replace("どこで生れたか", "新しく書き加えた一文。どこで生れたか");
    ASSERT_FALSE(ztest::typesetSource(mDocs.path(), "platex", "paper", changed, {"-src-specials"}).isEmpty());
    // This request gives no source line, and its text is not in the old DVI, so it can succeed
    // only on the contents read again.
    EXPECT_EQ(send({"gVlv", "FndR", "iDvi=file:" + paper, "Text=utf8:新しく書き加えた一文"}, &answer), 0)
        << answer.toStdString();

    // The open DVIs with their sources.
    EXPECT_EQ(send({"core", "getd", "----=prop:DVIs"}, &answer), 0);
    EXPECT_TRUE(answer.contains("paper.dvi")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("other.dvi")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("paper.tex")) << answer.toStdString();

    // Closing by the editor: only open DVIs, each with its state kept.
    EXPECT_EQ(send({"gVlv", "ClsW", "----+=file:" + notes, "----+=file:" + other}), 0);
    // The window may go a little after the reply, so its end is awaited for about five seconds.
    for (int i = 0; i < 50 && !windowsNamed("other.dvi").isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(windowsNamed("other.dvi").isEmpty());
    EXPECT_EQ(windowsNamed("paper.dvi").size(), 1);
    EXPECT_EQ(send({"aevt", "quit"}), 0);
    ASSERT_TRUE(galvora.waitForFinished(20000));
    const PlistDict stored = caches();
    const PlistArray* states = stored.array_ForKey("WindowStates");
    ASSERT_TRUE(states);
    // The two lists differ on purpose: the state of a closed window is kept, but only the window
    // open at the quit is among the files to bring back, so 2 states stand against 1 file.
    EXPECT_EQ(states->count(), 2) << "the closed window's state and the open one's";
    ASSERT_TRUE(stored.array_ForKey("LastFiles"));
    EXPECT_EQ(stored.array_ForKey("LastFiles")->count(), 1);
}

// The bounding box of the selection's blue on the screen; empty without one.
QRect selectionBox(const QImage& image)
{
    // Starts as a null rectangle, which a union with the first blue pixel replaces. The colour
    // rule is the one of selectionBlue, but no pixel is skipped, because the tests aim the mouse
    // by this box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qBlue(c) - qRed(c) > 60 && qBlue(c) > 150)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Runs one case of this program in a process of its own (ZB_GALVORA_CASE_ALONE set), which
// passes only if that case ran and passed there.
void runThisCaseAlone(const char* testName, int timeoutMs)
{
    // The test calls this with its own full name, "Suite.Case", and returns afterwards. The child
    // process starts at the same test, finds the variable set and carries out the real body.
    QProcess alone;
    QProcessEnvironment env = ztest::environmentForChosenCases();
    // Without the variable the child would take the same branch as its parent and start yet
    // another process.
    env.insert("ZB_GALVORA_CASE_ALONE", "1");
    alone.setProcessEnvironment(env);
    alone.setProcessChannelMode(QProcess::MergedChannels);
    // The name must be spelt as the test is declared; a renamed test needs the same change at its
    // call.
    alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(testName)});
    ASSERT_TRUE(alone.waitForFinished(timeoutMs));
    const QByteArray output = alone.readAll();
    EXPECT_EQ(alone.exitCode(), 0) << output.right(3000).constData();
    // The exit code alone is not enough: a filter that matches no test, or a case that is skipped,
    // also ends with 0. The summary line shows that one test really passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(3000).constData();
}

// The test program plays the editor. It sends a forward find, which ties the document to the
// editor's signature, then clicks in the previewer and reads the source places that arrive in its
// handler.
TEST_F(ProgramTest, ACtrlClickOrADoubleClickSendsTheSourcePlaceToTheEditor)
{
    // The stand-in editor needs this program's session bus to be the test's own: the case runs
    // in a process of its own, which connects to no other bus first.
    if (qEnvironmentVariableIsEmpty("ZB_GALVORA_CASE_ALONE")) {
        runThisCaseAlone("ProgramTest.ACtrlClickOrADoubleClickSendsTheSourcePlaceToTheEditor", 180000);
        return;
    }
    const QByteArray source = "\\documentclass{jarticle}\n\\begin{document}\n"
                              "最初の段落には特別な言葉はありません。\n\n"
                              "吾輩は猫である。名前はまだ無い。\n\n"
                              "どこで生れたかとんと見当がつかぬ。\n\\end{document}\n";
    const QString paper = ztest::typesetSource(mDocs.path(), "platex", "paper", source, {"-src-specials"});
    ASSERT_FALSE(paper.isEmpty());

    // This test program stands for the editor: it holds the editor's signature on the bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", mBus->line().toUtf8());
    ZAEBus& bus = ZAEBus::shared();
    QString why;
    // The signature must be taken before the previewer starts, so that its events find a receiver
    // on the bus.
    ASSERT_TRUE(bus.registerProgram(fourCC("mRvn"), QCoreApplication::applicationDirPath(), &why)) << why.toStdString();
    // The handler appends to this vector by reference, so it has to be removed from the shared bus
    // before the vector goes out of scope at the end of the test.
    std::vector<AEDesc> received;
    bus.installHandler(fourCC("zLvn"), fourCC("FndR"), [&received](const AEDesc& event, AEDesc&) {
        received.push_back(event);
        return OSErr(aeerr::NoErr);
    });

    QProcess galvora;
    start(galvora, {paper});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    // The picture is not used: the call only waits until the page is drawn, so that the find meets
    // a document that is ready.
    settledScreen();
    // The editor's forward find makes it the book's editor, and selects on line 5 (as many
    // characters as the editor has selected, when it says so).
    const auto forwardFind = [&](int32_t selectedLength) {
        // Builds the event by hand, with the same codes as the aesend requests of the other test,
        // because here it must come from this process, which holds the editor's signature.
        AEDesc find =
            AEDesc::event(fourCC("gVlv"), fourCC("FndR"), AEDesc::fromCode(aetype::Signature, fourCC("gVlv")));
        find.putParam(fourCC("iDvi"), AEDesc::fromFilePath(paper));
        find.putParam(fourCC("Text"), AEDesc::fromUTF8(QStringLiteral("吾輩は猫である")));
        find.putParam(fourCC("At  "), AEDesc::fromUTF8(QStringLiteral("paper.tex")));
        find.putParam(fourCC("FndB"), AEDesc::fromInt32(5));
        find.putParam(fourCC("FndE"), AEDesc::fromInt32(6));
        // With a length of 0 both parameters are left out, as from an editor that says nothing
        // about its selection; with 7 the previewer is told to select seven characters.
        if (selectedLength > 0) {
            find.putParam(fourCC("Selc"), AEDesc::fromBool(true));
            find.putParam(fourCC("SlLn"), AEDesc::fromInt32(selectedLength));
        }
        AEDesc reply;
        // Two results are checked: the return value covers the sending, the error in the reply
        // covers what the previewer made of the request.
        EXPECT_EQ(bus.send(find, &reply, aesendmode::WaitReply, 20000, &why), 0) << why.toStdString();
        EXPECT_EQ(aeReplyError(reply), 0);
        // The box is in screen coordinates, so its points can be given to the mouse as they are.
        return selectionBox(pagesOnly(settledScreen(), window));
    };
    const QRect selected = forwardFind(0);
    ASSERT_FALSE(selected.isEmpty());

    // The line of the source that holds the text at the point, by each gesture.
    const auto lineOf = [](const AEDesc& event) { return sourceLineFromParam(event, fourCC("FndB")).value_or(-1); };
    struct Gesture {
        int dy;  // lines below the selected one (a line of text for each paragraph)
        QStringList clicks;
        int64_t line;
        int32_t selectFirst;  // the forward find's selected length before it (-1: no find)
        const char* text;     // the text sent, when it is the selection's
        const char* what;
    };
    const int pitch = selected.height() + 3;
    // Press, click and release of the key are in one xdotool command, so Ctrl is surely down
    // during the click and up after it.
    const QStringList ctrlClick = {"keydown", "ctrl", "click", "1", "keyup", "ctrl"};
    const Gesture gestures[] = {
        {0, ctrlClick, 5, 7, "吾輩は猫である", "a Ctrl-click in a selection of 7 characters sends it"},
        {0, ctrlClick, 5, 0, nullptr, "a Ctrl-click in a selection of 4 characters sends its place only"},
        {1, ctrlClick, 7, -1, nullptr, "a Ctrl-click on the line below"},
        {-1, {"click", "--repeat", "2", "--delay", "80", "1"}, 3, -1, nullptr, "a double click on the line above"},
    };
    for (const Gesture& g : gestures) {
        // The first selection serves unless the gesture asks for a new find. A selectFirst of 0
        // still sends one, without a length; -1 sends none.
        QRect box = selected;
        if (g.selectFirst >= 0)
            box = forwardFind(g.selectFirst);
        ASSERT_FALSE(box.isEmpty()) << g.what;
        // Cleared after the find and just before the click, so that the first event received
        // belongs to this gesture.
        received.clear();
        // On the selected line the click goes to the middle of the current box. For the lines
        // above and below it goes 10 pixels right of the selection's left edge, where the short
        // paragraphs surely have text.
        const QPoint at(g.dy == 0 ? box.center().x() : selected.left() + 10, selected.center().y() + g.dy * pitch);
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(200);
        xdotool(g.clicks);
        ASSERT_TRUE(ztest::waitUntil([&received] { return !received.empty(); }, 20000)) << g.what;
        const AEDesc& event = received.front();
        EXPECT_EQ(lineOf(event), g.line) << g.what;
        // Three cases: with a text expected, it must arrive together with the selection flag;
        // without one, a click on the selection must not carry the flag; clicks on other lines are
        // not checked for it.
        if (g.text) {
            const AEDesc* text = event.param(fourCC("Text"));
            ASSERT_TRUE(text) << g.what;
            EXPECT_EQ(text->toString().value_or(QString()), QString::fromUtf8(g.text)) << g.what;
            EXPECT_TRUE(event.param(fourCC("Selc"))) << g.what;
        } else if (g.dy == 0) {
            EXPECT_FALSE(event.param(fourCC("Selc"))) << g.what;
        }
        const AEDesc* file = event.param(fourCC("At  "));
        ASSERT_TRUE(file) << g.what;
        EXPECT_TRUE(file->toString().value_or(QString()).contains("paper.tex")) << g.what;
        const AEDesc* dvi = event.param(fourCC("iDvi"));
        ASSERT_TRUE(dvi) << g.what;
        // The document may be given as text or as a file, so both readings are tried before the
        // empty string.
        EXPECT_TRUE(dvi->toString().value_or(dvi->toFilePath().value_or(QString())).contains("paper.dvi")) << g.what;
    }

    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
    // Undone in the reverse order of the setup: the handler refers to the local vector, and the
    // bus object outlives this test.
    bus.removeHandler(fourCC("zLvn"), fourCC("FndR"));
    bus.unregisterProgram();
}

// The frames the previewer draws round links: light blue strokes, one box per link in
// reading order (top to bottom, then left to right).
std::vector<QRect> linkFrames(const QImage& image)
{
    // Works in two passes: mark the pixels of the frame colour, then join marked pixels that lie
    // close together and keep the bounding box of each group.
    const int w = image.width(), h = image.height();
    // One byte for each pixel, row after row: the pixel (x, y) is at y * w + x.
    std::vector<char> mask(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            // The frame colour has equal red and green below 235 and a blue above 240: (200, 200,
            // 255) is taken, white is not, as its red is 255.
            if (qBlue(c) > 240 && qRed(c) == qGreen(c) && qRed(c) < 235)
                mask[size_t(y) * size_t(w) + size_t(x)] = 1;
        }
    std::vector<QRect> boxes;
    std::vector<char> seen(mask.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            if (!mask[at] || seen[at])
                continue;
            QRect box(x, y, 1, 1);
            // A list of pixels still to visit takes the place of recursion, whose depth would grow
            // with the length of a frame. A pixel is marked as seen when it is put on the list, so
            // it gets there once.
            std::vector<QPoint> todo{QPoint(x, y)};
            seen[at] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                box |= QRect(p, QSize(1, 1));
                // Looks two pixels out in each direction, so a gap of one pixel in a stroke does
                // not split a frame into several boxes.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t n = size_t(ny) * size_t(w) + size_t(nx);
                        if (mask[n] && !seen[n]) {
                            seen[n] = 1;
                            todo.emplace_back(nx, ny);
                        }
                    }
            }
            // Groups no more than 4 pixels wide or high are specks and not frames.
            if (box.width() > 4 && box.height() > 4)
                boxes.push_back(box);
        }
    // Centres no more than 4 pixels apart in height count as one line of text and are ordered from
    // left to right: with centres at y = 100 and 103 the left box comes first, with 100 and 120
    // the upper one.
    std::sort(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
        return std::abs(a.center().y() - b.center().y()) > 4 ? a.center().y() < b.center().y() : a.x() < b.x();
    });
    return boxes;
}

// Pixels inside the box tinted by a highlight (blue over white), frames left out.
int tintedPixels(const QImage& image, const QRect& box)
{
    int n = 0;
    // Two pixels are left out on each side, so the stroke of the link's frame is not counted as a
    // tint.
    for (int y = box.top() + 2; y < box.bottom() - 1; ++y)
        for (int x = box.left() + 2; x < box.right() - 1; ++x) {
            const QRgb c = image.pixel(x, y);
            // A difference of 25 is enough here because a highlight lies pale over white paper.
            // Unequal red and green tells it from the frame, whose red and green are equal.
            if (qBlue(c) - qRed(c) > 25 && qRed(c) != qGreen(c))
                ++n;
        }
    return n;
}

// Finds the links by their frames on the screen and then uses the mouse on them. What reaches the
// desktop is read from a file written by a replacement for xdg-open, so nothing real is opened.
TEST_F(ProgramTest, LinksJumpHighlightedAndOpenOnlyWhatTheyMay)
{
    const QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n"
                              "\\usepackage[dvipdfmx]{hyperref}\n\\usepackage{pxjahyper}\n"
                              "\\begin{document}\n\\section{はじめに}\\label{sec:a}\n"
                              "吾輩は\\href{http://example.com/page}{ウェブのリンク}と第\\ref{sec:b}節。\n\n"
                              "猫が\\href{file:notes.txt}{メモ}と\\href{file:run.sh}{スクリプト}。\n"
                              "\\newpage\n\\section{二つ目}\\label{sec:b}\nここは二ページ目の猫。\n\\end{document}\n";
    // The document is typeset twice: the first run writes the label's number to the auxiliary
    // file, and the second can set the reference to it. Only the result of the second run is
    // shown.
    ASSERT_FALSE(ztest::typesetSource(mDocs.path(), "platex", "links", source).isEmpty());
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "links", source);
    constexpr int kFewWords = 60;  // a line or two a page
    ASSERT_FALSE(dvi.isEmpty());
    ztest::writeFile(mDocs.path() + "/notes.txt", "plain notes\n");
    // The script would create this file if it were run, so its absence at the end proves that it
    // was not.
    const QString ran = mDocs.path() + "/script-ran";
    ztest::writeFile(mDocs.path() + "/run.sh", ("#!/bin/sh\ntouch " + ran + "\n").toUtf8(), true);
    // The desktop's opener is a stand-in that writes down what it was asked to open.
    const QString bin = mConfig.path() + "/bin";
    QDir().mkpath(bin);
    const QString opened = mConfig.path() + "/opened.txt";
    ztest::writeFile(bin + "/xdg-open", ("#!/bin/sh\necho \"$1\" >> " + opened + "\n").toUtf8(), true);
    // The folder is put in front of the others, so the replacement is found before the system's
    // xdg-open. It must be done before start, which copies the environment.
    mEnv.insert("PATH", bin + ":" + mEnv.value("PATH"));
    // Reads the file anew at each call. Before the first opening there is no file, which gives an
    // empty list; one address stands on each line.
    const auto openedURLs = [&opened] {
        QFile f(opened);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };

    QProcess galvora;
    start(galvora, {dvi});
    const QString window = waitForWindow("links.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage shown = settledScreen(kFewWords);
    keepScreenshot(shown, "links-1-shown");
    const std::vector<QRect> frames = linkFrames(shown);
    // The exact number is asserted because the next statement takes the frames by index. Reading
    // order puts the web link and the reference of the first line before the notes and the script
    // of the second.
    ASSERT_EQ(frames.size(), 4u) << "the web link, the reference, the notes and the script";
    const QRect web = frames[0], reference = frames[1], notes = frames[2], script = frames[3];
    xdotool({"windowfocus", "--sync", window});
    const auto moveTo = [this](const QPoint& p) {
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(200);
    };

    // A Ctrl-press on the web link highlights it; released outside, nothing is opened.
    moveTo(web.center());
    // Key and button go down in separate commands and stay down, so the pressed state can be
    // photographed and the pointer moved away before the release.
    xdotool({"keydown", "ctrl"});
    xdotool({"mousedown", "1"});
    QThread::msleep(500);
    const QImage pressed = screen();
    keepScreenshot(pressed, "links-2-pressed");
    EXPECT_GT(tintedPixels(pressed, web), tintedPixels(shown, web) + 40) << "the pressed link is highlighted";
    // 120 pixels below the link's middle is well outside its box.
    moveTo(web.center() + QPoint(0, 120));
    QThread::msleep(300);
    EXPECT_LE(tintedPixels(screen(), web), tintedPixels(shown, web) + 10) << "outside the link the highlight goes";
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "ctrl"});
    // Nothing can be awaited when nothing should happen, so a fixed time is given in which a wrong
    // opening would show.
    QThread::msleep(1500);
    EXPECT_TRUE(openedURLs().isEmpty()) << openedURLs().join(' ').toStdString();

    // A Ctrl-click on it opens the address; on the notes, the file; the script is refused.
    struct Click {
        QRect link;
        const char* expected;  // in the opener's last line; null: nothing opened
        const char* what;
    };
    const Click clicks[] = {
        {web, "http://example.com/page", "a web address goes to the desktop"},
        {notes, "notes.txt", "a plain file goes to the desktop"},
        {script, nullptr, "a script is not run"},
    };
    for (const Click& c : clicks) {
        // The list only grows, so a click that opens something is told by a length greater than
        // before, even when an earlier click opened an address too.
        const qsizetype before = openedURLs().size();
        moveTo(c.link.center());
        xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
        if (c.expected) {
            ASSERT_TRUE(ztest::waitUntil([&] { return openedURLs().size() > before; }, 20000)) << c.what;
            EXPECT_TRUE(openedURLs().last().contains(QLatin1String(c.expected))) << c.what;
        } else {
            // The refused script gets two seconds to show up in the opener's list before the
            // length is compared.
            QThread::msleep(2000);
            EXPECT_EQ(openedURLs().size(), before) << c.what;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(ran));

    // The right-click menu follows the reference under the pointer; Go Back returns.
    moveTo(reference.center());
    xdotool({"click", "3"});
    QThread::msleep(800);
    keepScreenshot(screen(), "links-3-menu");
    // Down moves to the menu's first item, and Return chooses it.
    xdotool({"key", "Down"});
    QThread::msleep(200);
    xdotool({"key", "Return"});
    const QImage followed = settledScreen(kFewWords);
    keepScreenshot(followed, "links-4-followed");
    EXPECT_GT(differingShare(shown, followed), 0.01) << "the menu's Follow Link jumped";
    // The comparison is with the picture from before the jump, so page and position must both be
    // back.
    keys(window, {"ctrl+bracketleft"});
    EXPECT_LT(differingShare(shown, settledScreen(kFewWords)), 0.01) << "Go Back shows the first page again";

    // A double click on the reference jumps to the section on the next page and selects it.
    moveTo(reference.center());
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    const QImage jumped = settledScreen();
    keepScreenshot(jumped, "links-5-jumped");
    EXPECT_GT(differingShare(shown, jumped), 0.01) << "the window shows another place";
    int selected = 0;
    // The rule is that of selectionBlue with one more condition: unequal red and green leave out
    // the link frames, which may show in the same picture.
    for (int y = 0; y < jumped.height(); y += 2)
        for (int x = 0; x < jumped.width(); x += 2) {
            const QRgb c = jumped.pixel(x, y);
            if (qBlue(c) - qRed(c) > 60 && qBlue(c) > 150 && qRed(c) != qGreen(c))
                ++selected;
        }
    EXPECT_GT(selected, 40) << "the section's anchor is selected";
    // Only the web address and the notes were opened: the refused script and the jumps inside the
    // document added nothing.
    EXPECT_TRUE(openedURLs().size() == 2);

    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
}

// Rows of dark pixels inside the box, grouped into bands (lines of text, figures): each band's
// bounding box of dark pixels, top to bottom.
std::vector<QRect> inkBands(const QImage& image, const QRect& box)
{
    // Goes down the box row by row. Rows with a dark pixel extend the current band, and an empty
    // row ends it: ink in rows 100 to 120 and 150 to 230 with nothing between gives two bands.
    std::vector<QRect> bands;
    QRect current;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        QRect row;
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                row |= QRect(x, y, 1, 1);
        if (row.isEmpty()) {
            if (!current.isEmpty())
                bands.push_back(current);
            current = QRect();
        } else {
            current |= row;
        }
    }
    // A band that reaches the last row of the box has no empty row after it and is added here.
    if (!current.isEmpty())
        bands.push_back(current);
    return bands;
}

// The white paper of the page on the screen.
QRect whitePaper(const QImage& image)
{
    // One box round all nearly white pixels of the screen, so other white areas must be masked
    // first; the tests pass the picture through pagesOnly. With every second pixel sampled, an
    // edge may be off by one.
    QRect paper;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (qGray(image.pixel(x, y)) > 250)
                paper |= QRect(x, y, 1, 1);
    return paper;
}

// Pixels of the selection colour (blue, not grey) inside the box.
int blueIn(const QImage& image, const QRect& box)
{
    int n = 0;
    // Limited to the picture, because callers pass boxes that reach a few pixels beyond a frame
    // and pixel() must not be asked for a place outside.
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            // A lower threshold than in selectionBlue, 25 instead of 60, so pale parts of a
            // selection over white paper count too. Every pixel is looked at, so results compare
            // directly with a width or an area.
            if (qBlue(c) - qRed(c) > 25 && qRed(c) != qGreen(c))
                ++n;
        }
    return n;
}

// The mean difference in grey for each pixel, from 0 for equal pictures to 255. Pictures of
// different sizes, or none, give 255, so a check for likeness fails on them.
double meanGreyDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

// Uses the mouse on places found in the picture itself: the bands of ink give the line of text,
// the black figure and the second line, and later positions are worked out from them.
TEST_F(ProgramTest, ANewUserSelectsAPhraseFramesAFigureHoldsForTheMenuAndPeeksWithTheGlass)
{
    // The empty page style leaves out the page number, and the rule of 4 x 3 cm is a solid black
    // block, so the page holds exactly the kinds of bands expected below.
    const QByteArray source = "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
                              "吾輩は猫である。名前はまだ無い。\n\n\\vspace{1cm}\\noindent\\rule{4cm}{3cm}\n\n"
                              "\\vspace{1cm}どこで生れたかとんと見当がつかぬ。\n\\end{document}\n";
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "walk", source);
    ASSERT_FALSE(dvi.isEmpty());
    QProcess galvora;
    start(galvora, {dvi});
    const QString window = waitForWindow("walk.dvi");
    ASSERT_FALSE(window.isEmpty());
    // Large enough to see the glyphs well.
    keys(window, {"ctrl+2"});
    const QImage shown = settledScreen();
    keepScreenshot(shown, "mouse-1-shown");
    const QRect paper = whitePaper(pagesOnly(shown, window));
    ASSERT_FALSE(paper.isEmpty());
    // Taken 4 pixels inside the paper, so that dark surroundings at its edge are not read as ink.
    const std::vector<QRect> bands = inkBands(shown, paper.adjusted(4, 4, -4, -4));
    ASSERT_GE(bands.size(), 3u) << "a line, the figure and a line";
    const QRect phrase = bands[0];
    const QRect figure = bands[1];
    // Guards the assignment above: a line of text split into two bands would otherwise be taken
    // for the figure.
    ASSERT_GT(figure.height(), phrase.height() * 3) << "the figure is the tall band";
    xdotool({"windowfocus", "--sync", window});
    const auto moveTo = [this](const QPoint& p) {
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(150);
    };

    // A drag across the first line selects it.
    moveTo(QPoint(phrase.left() + 3, phrase.center().y()));
    xdotool({"mousedown", "1"});
    // The pointer moves in steps, as a hand does, from 3 pixels inside the left end to 3 inside
    // the right. For a phrase 206 pixels wide the offsets are 50, 100, 150 and 200.
    for (int i = 1; i <= 4; ++i)
        moveTo(QPoint(phrase.left() + 3 + (phrase.width() - 6) * i / 4, phrase.center().y()));
    xdotool({"mouseup", "1"});
    const QImage selected = settledScreen();
    keepScreenshot(selected, "mouse-2-phrase");
    // A quarter of the box is asked for, since the glyphs and the gaps of the highlight take some
    // of the area.
    EXPECT_GT(blueIn(selected, phrase), phrase.width() * phrase.height() / 4) << "the phrase is highlighted";
    EXPECT_LT(blueIn(selected, bands[2]), 10) << "the other line is not";

    // In graphics mode a drag frames the figure.
    keys(window, {"alt+e", "g"});
    // The drag runs between the corners of a box 12 pixels outside the figure, and the same box
    // tells where the frame's edges must be.
    const QRect frame = figure.adjusted(-12, -12, 12, 12);
    moveTo(frame.topLeft());
    xdotool({"mousedown", "1"});
    moveTo(frame.center());
    moveTo(frame.bottomRight());
    xdotool({"mouseup", "1"});
    const QImage framed = settledScreen();
    keepScreenshot(framed, "mouse-3-framed");
    // A strip of 6 rows round the expected edge allows for a position off by a few pixels. More
    // blue pixels than columns means an edge drawn along the whole width, not just a corner.
    const int topEdge = blueIn(framed, QRect(frame.left(), frame.top() - 3, frame.width(), 6));
    EXPECT_GT(topEdge, frame.width()) << "the frame's top edge";
    EXPECT_GT(blueIn(framed, QRect(frame.right() - 3, frame.top(), 6, frame.height())), frame.height());
    EXPECT_LT(blueIn(framed, phrase), 10) << "the text selection has gone";

    // A press held still opens the contextual menu; Escape closes it.
    const QPoint blank(paper.center().x(), bands[2].bottom() + 60);
    moveTo(blank);
    xdotool({"mousedown", "1"});
    QThread::msleep(1600);
    const QImage menu = screen();
    keepScreenshot(menu, "mouse-4-menu");
    EXPECT_GT(differingShare(framed, menu), 0.002) << "a menu appeared";
    // Escape is sent while the button is still down, so the release that follows finds no menu
    // item to choose.
    xdotool({"key", "Escape"});
    xdotool({"mouseup", "1"});
    const QImage closed = settledScreen();
    EXPECT_LT(differingShare(framed, closed), 0.002) << "the menu has gone and the frame is kept";

    // Alt and the press show the glass: four times as large round the pointer.
    const QPoint at(phrase.left() + phrase.width() / 3, phrase.center().y());
    moveTo(at);
    xdotool({"keydown", "alt"});
    xdotool({"mousedown", "1"});
    QThread::msleep(300);
    const QImage glass = settledScreen();
    keepScreenshot(glass, "mouse-5-glass");
    // What the glass should show, made from the unmagnified picture: 50 x 30 pixels round the
    // pointer enlarged to 200 x 120, four times each way. The offsets 25 and 15 become 100 and 60,
    // so the pointer stays in the middle of both pictures.
    const QImage expected = closed.copy(QRect(at - QPoint(25, 15), QSize(50, 30)))
                                .scaled(200, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage magnified = glass.copy(QRect(at - QPoint(100, 60), QSize(200, 120)));
    const QImage unscaled = closed.copy(QRect(at - QPoint(100, 60), QSize(200, 120)));
    // Scaling a picture and drawing glyphs at a larger size do not give equal pixels, so the limit
    // is loose.
    EXPECT_LT(meanGreyDifference(magnified, expected), 40.0);
    // The stricter test: the view must be at least twice as close to the enlarged picture as to
    // the plain one, which a glass that did not appear would fail.
    EXPECT_LT(meanGreyDifference(magnified, expected), meanGreyDifference(magnified, unscaled) / 2);
    xdotool({"mouseup", "1"});
    xdotool({"keyup", "alt"});
    const QImage after = settledScreen();
    keepScreenshot(after, "mouse-6-after-glass");
    EXPECT_LT(differingShare(closed, after), 0.001) << "the view is back where it was";

    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
}

// The lines another program printed, waiting up to the time for the one that ends them.
QStringList linesUntil(QProcess& program, const QString& last, int milliseconds)
{
    // On a timeout the lines received so far are returned without the last one, so a caller must
    // look for it and can print the rest in its message.
    QStringList lines;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        while (program.canReadLine()) {
            lines.append(QString::fromUtf8(program.readLine()).trimmed());
            if (lines.last() == last)
                return lines;
        }
        // There is no event loop here, so the waiting call is what brings in new output. It
        // returns after 100 ms at the latest, and the clock is checked again.
        program.waitForReadyRead(100);
    }
    return lines;
}

// A second program on the same screen receives the drops and prints what it got. The drag is made
// once with a framed figure, which arrives as a file, and once with selected text.
TEST_F(ProgramTest, ANewUserDragsAFramedFigureAndAPhraseIntoAnotherProgramsWindow)
{
    const QByteArray source = "\\documentclass{jarticle}\n\\pagestyle{empty}\n\\begin{document}\n"
                              "吾輩は猫である。名前はまだ無い。\n\n\\vspace{1cm}\\noindent\\rule{4cm}{3cm}\n\n"
                              "\\vspace{1cm}どこで生れたかとんと見当がつかぬ。\n\\end{document}\n";
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "cat", source);
    ASSERT_FALSE(dvi.isEmpty());
    QProcess galvora;
    start(galvora, {dvi});
    const QString window = waitForWindow("cat.dvi");
    ASSERT_FALSE(window.isEmpty());
    keys(window, {"ctrl+2"});
    const QImage shown = settledScreen();
    const QRect paper = whitePaper(pagesOnly(shown, window));
    ASSERT_FALSE(paper.isEmpty());
    const std::vector<QRect> bands = inkBands(shown, paper.adjusted(4, 4, -4, -4));
    ASSERT_GE(bands.size(), 3u) << "a line, the figure and a line";
    const QRect phrase = bands[0];
    const QRect figure = bands[1];

    // The other program's window, over the lower right of the screen, clear of the figure.
    const QRect target(shown.width() - 340, shown.height() - 340, 300, 300);
    // The frame is drawn 12 pixels outside the figure, so a margin of 20 makes sure that the other
    // window does not cover it.
    ASSERT_FALSE(target.intersects(figure.adjusted(-20, -20, 20, 20)));
    QProcess other;
    other.setProcessEnvironment(mEnv);
    other.start(QStringLiteral(ZB_DROP_TARGET), {QString::number(target.x()), QString::number(target.y()),
                                                 QString::number(target.width()), QString::number(target.height())});
    ASSERT_TRUE(other.waitForStarted(5000));
    // The other program says when it can take drops; a drag begun earlier could miss it.
    ASSERT_TRUE(linesUntil(other, "ready", 10000).contains("ready"));
    ASSERT_FALSE(waitForWindow("Drop Target").isEmpty());
    QThread::msleep(300);

    const auto moveTo = [this](const QPoint& p) {
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(120);
    };
    // Pressed inside the selection and moved out of the window: the drag carries it away.
    const auto dragOut = [&](const QPoint& from) {
        moveTo(from);
        xdotool({"mousedown", "1"});
        QThread::msleep(150);
        const QPoint to = target.center();
        // Twelve steps with a pause after each: the previewer has to notice the drag and start it,
        // and the target has to see the pointer come in.
        for (int i = 1; i <= 12; ++i)
            moveTo(from + (to - from) * i / 12);
        // A small movement to and fro inside the target gives it further motion to answer before
        // the button is released.
        moveTo(to + QPoint(4, 4));
        moveTo(to);
        QThread::msleep(300);
        xdotool({"mouseup", "1"});
        return linesUntil(other, "dropped", 10000);
    };

    // In graphics mode a drag frames the figure.
    xdotool({"windowfocus", "--sync", window});
    keys(window, {"alt+e", "g"});
    const QRect frame = figure.adjusted(-12, -12, 12, 12);
    moveTo(frame.topLeft());
    xdotool({"mousedown", "1"});
    moveTo(frame.center());
    moveTo(frame.bottomRight());
    xdotool({"mouseup", "1"});
    const QImage framed = settledScreen();
    keepScreenshot(framed, "drag-1-framed");
    ASSERT_GT(blueIn(framed, QRect(frame.left(), frame.top() - 3, frame.width(), 6)), frame.width()) << "framed";

    // The frame dragged out: the other program gets a file written at the drag's start.
    const QStringList got = dragOut(frame.center());
    keepScreenshot(settledScreen(), "drag-2-dropped");
    ASSERT_TRUE(got.contains("dropped")) << got.join(" | ").toStdString();
    EXPECT_TRUE(got.contains("format text/uri-list")) << got.join(" | ").toStdString();
    QString file;
    // The path is the rest of the line after the five characters "file "; with several such lines
    // the last one counts.
    for (const QString& line : got)
        if (line.startsWith("file "))
            file = line.mid(5);
    ASSERT_FALSE(file.isEmpty()) << got.join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("cat.sel")) << file.toStdString();
    QFile dropped(file);
    ASSERT_TRUE(dropped.open(QIODevice::ReadOnly)) << file.toStdString();
    // These five bytes open a PDF file, so the contents are checked and not just the name.
    EXPECT_TRUE(dropped.read(5) == "%PDF-") << "the copy format, PDF";
    dropped.close();
    const ztest::ProgramRun info = ztest::runProgram(QStringLiteral("pdfinfo"), {file});
    EXPECT_EQ(info.exitCode, 0);
    // The word boundary keeps "Pages: 10" from passing as one page.
    EXPECT_TRUE(QString::fromUtf8(info.output).contains(QRegularExpression("Pages:\\s+1\\b")));
    // The page of the file is the framed figure: mostly black in the middle.
    const ztest::ProgramRun png = ztest::runProgram(
        QStringLiteral("pdftoppm"), {"-png", "-r", "72", "-singlefile", file, mDocs.filePath("dropped")});
    const QImage picture(mDocs.filePath("dropped.png"));
    ASSERT_FALSE(picture.isNull());
    keepScreenshot(picture, "drag-3-file");
    EXPECT_LT(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)), 60) << "the figure's middle";
    // The frame was drawn 12 screen pixels outside the black rule, so the corner of the exported
    // page must be white.
    EXPECT_GT(qGray(picture.pixel(1, 1)), 200) << "the margin round it";

    // The phrase in text mode goes as text.
    keys(window, {"alt+e", "t"});
    moveTo(QPoint(phrase.left() + 3, phrase.center().y()));
    xdotool({"mousedown", "1"});
    // The same stepped drag as for a selection by hand; the pointer ends 3 pixels short of the
    // phrase's right edge.
    for (int i = 1; i <= 4; ++i)
        moveTo(QPoint(phrase.left() + 3 + (phrase.width() - 6) * i / 4, phrase.center().y()));
    xdotool({"mouseup", "1"});
    const QImage selected = settledScreen();
    ASSERT_GT(blueIn(selected, phrase), phrase.width() * phrase.height() / 4) << "the phrase is selected";
    const QStringList text = dragOut(phrase.center());
    ASSERT_TRUE(text.contains("dropped")) << text.join(" | ").toStdString();
    // The pointer's last place is inside the final stop, short of its middle.
    EXPECT_TRUE(text.contains("text 吾輩は猫である。名前はまだ無い") ||
                text.contains("text 吾輩は猫である。名前はまだ無い。"))
        << text.join(" | ").toStdString();
    EXPECT_TRUE(text.contains("format text/rtf")) << text.join(" | ").toStdString();

    // The drop target does not quit with the previewer, so it is ended here.
    other.terminate();
    other.waitForFinished(5000);
    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
}

// Two tables drive the test. The first sets and reads properties and sends commands that must be
// refused; the second writes PDF files. Both work on the one open document, so what the first
// leaves behind decides the paper of the second.
TEST_F(ProgramTest, ScriptsReadAndSetDocumentPropertiesReopenWritePDFAndSetTheTeXBinFolder)
{
    if (!ztest::haveProgram(QStringLiteral("pdfinfo")) || !ztest::haveProgram(QStringLiteral("dvipdfmx")))
        GTEST_SKIP() << "pdfinfo and dvipdfmx are needed";
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "paper", kYokoSource, {"-src-specials"});
    ASSERT_FALSE(dvi.isEmpty());
    // Finished PDF files go to the desktop's opener: a stand-in that writes them down.
    const QString bin = mConfig.path() + "/bin";
    QDir().mkpath(bin);
    const QString opened = mConfig.path() + "/opened.txt";
    // Adds its argument as one line to the list, which is counted at the end.
    ztest::writeFile(bin + "/xdg-open", ("#!/bin/sh\necho \"$1\" >> " + opened + "\n").toUtf8(), true);
    mEnv.insert("PATH", bin + ":" + mEnv.value("PATH"));

    QProcess galvora;
    start(galvora, {dvi});
    ASSERT_FALSE(waitForWindow("paper.dvi").isEmpty());
    settledScreen();

    struct Request {
        QStringList args;
        int exitCode;
        const char* answer;  // contained in aesend's output
        const char* what;
    };
    const QString doc = "docu:paper.dvi";
    // The rows build on each other: a width of 612 is set and read, the attempt with 0.5 must
    // leave 612 in place, and landscape is turned on and off again. The sizes checked at the end
    // need the width of 612 and portrait.
    const Request requests[] = {
        // clang-format off
        {{"core", "getd", "----=prop:PpWd@" + doc}, 0, "595", "jarticle's A4 width"},
        {{"core", "getd", "----=prop:PpHt@docu:#1"}, 0, "84", "the height, by index"},
        {{"core", "getd", "----=prop:LdSc@" + doc}, 0, "false", "portrait"},
        {{"core", "setd", "----=prop:PpWd@" + doc, "data=doub:612"}, 0, "", "a new width"},
        {{"core", "getd", "----=prop:PpWd@" + doc}, 0, "612", "the width set"},
        {{"core", "setd", "----=prop:PpWd@" + doc, "data=doub:0.5"}, 0, "", "a width of half a point"},
        {{"core", "getd", "----=prop:PpWd@" + doc}, 0, "612", "is ignored"},
        {{"core", "setd", "----=prop:PpNm@" + doc, "data=utf8:Letter"}, 0, "", "a paper name"},
        {{"core", "getd", "----=prop:PpNm@" + doc}, 0, "Letter", "the name set"},
        {{"core", "setd", "----=prop:LdSc@" + doc, "data=long:1"}, 0, "", "landscape"},
        {{"core", "getd", "----=prop:LdSc@" + doc}, 0, "true", "landscape set"},
        {{"core", "setd", "----=prop:LdSc@" + doc, "data=long:0"}, 0, "", "portrait again"},
        {{"core", "setd", "----=prop:JmpU@" + doc, "data=bool:true"}, 0, "", "jumps to URLs"},
        {{"core", "getd", "----=prop:PpWd@docu:other.dvi"}, 1, "-1728", "a document that is not open"},
        {{"gVlv", "ReOp", "----=" + doc}, 0, "", "reopen"},
        {{"core", "getd", "----=prop:TXbn"}, 0, "/", "the TeX bin folder"},
        {{"core", "setd", "----=prop:TXbn", "data=utf8:" + mDocs.path()}, 1, "-1715", "a folder without TeX"},
        {{"core", "setd", "----=prop:TXbn", "data=long:3"}, 1, "-1715", "no text"},
        {{"gVlv", "GPDF", "----=" + doc, "BDpi=doub:1.0"}, 1, "bitMap dpi 1 is invalid.", "1 dpi"},
        {{"gVlv", "GPDF", "----=" + doc, "Page=utf8:2-2"}, 1, "pages \"2-2\" is invalid.", "a range ending at its start"},
        {{"gVlv", "GPDF", "----=" + doc, "Page=utf8:0"}, 1, "pages \"0\" is invalid.", "page 0"},
        {{"gVlv", "GPDF", "----=" + doc, "Page=utf8:1-4"}, 1, "pages \"1-4\" is invalid.", "a page beyond the last"},
        // clang-format on
    };
    for (const Request& r : requests) {
        QString answer;
        EXPECT_EQ(send(r.args, &answer), r.exitCode) << r.what << ": " << answer.toStdString();
        // The empty text is contained in any answer, so for rows that only set something the exit
        // code alone is checked. The height "84" accepts both 841.89 and 842.
        EXPECT_TRUE(answer.contains(QString::fromUtf8(r.answer))) << r.what << ": " << answer.toStdString();
    }
    // The refused page ranges and resolution must be caught before a file is made under the
    // default name.
    EXPECT_FALSE(QFileInfo::exists(mDocs.path() + "/paper.pdf")) << "a refused command writes nothing";

    // The PDF files: where they land, their pages and paper.
    struct Written {
        QStringList args;
        QString file;
        const char* pages;
        const char* what;
    };
    // A folder other than the DVI's, to tell full paths from bare names.
    const QString elsewhere = mConfig.path();
    // The names show the rule for the extension: "named" becomes named.pdf, "Capital.PDF" stays as
    // it is, and "notes.txt" becomes notes.txt.pdf. The page lists show that "1,2-3" gives three
    // pages and "2" gives one.
    const Written written[] = {
        // clang-format off
        {{}, "paper.pdf", "3", "no name: beside the DVI, by dvipdfmx"},
        {{"flnm=utf8:named"}, "named.pdf", "3", "a name without extension"},
        {{"flnm=utf8:" + elsewhere + "/Capital.PDF", "Page=utf8:2"}, elsewhere + "/Capital.PDF", "1", "PDF in capitals"},
        {{"flnm=utf8:" + elsewhere + "/notes.txt", "Page=utf8:1,2-3"}, elsewhere + "/notes.txt.pdf", "3", "another extension"},
        {{"flnm=utf8:own", "Gnrt=utf8:MacOS", "Page=utf8:1-2"}, "own.pdf", "2", "the program's own writer"},
        {{"flnm=utf8:bitmap", "BDpi=doub:1.5"}, "bitmap.pdf", "3", "a resolution of 1.5 dpi"},
        // clang-format on
    };
    for (const Written& w : written) {
        QString answer;
        EXPECT_EQ(send(QStringList{"gVlv", "GPDF", "----=" + doc} + w.args, &answer), 0)
            << w.what << ": " << answer.toStdString();
        // A name without a leading slash is expected in the folder of the DVI.
        const QString path = w.file.startsWith('/') ? w.file : mDocs.path() + "/" + w.file;
        ASSERT_TRUE(QFileInfo::exists(path)) << w.what;
        EXPECT_EQ(pdfField(pdfReport(path), "Pages"), QString::fromLatin1(w.pages)) << w.what;
    }
    // Both writers put the pages on the paper the script set.
    for (const char* name : {"/own.pdf", "/paper.pdf"}) {
        // The start "612 x 84" takes the width the script set and a height of either 841.89 or
        // 842.
        const QString size = pdfField(pdfReport(mDocs.path() + name), "Page size");
        EXPECT_TRUE(size.startsWith("612 x 84")) << name << ": " << size.toStdString();
    }
    // The program's own writer keeps the Japanese text as text.
    if (ztest::haveProgram(QStringLiteral("pdftotext"))) {
        const ztest::ProgramRun text =
            ztest::runProgram(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", mDocs.path() + "/own.pdf", "-"});
        EXPECT_TRUE(QString::fromUtf8(text.output)
                        .normalized(QString::NormalizationForm_KC)
                        .contains(QStringLiteral("横組みの試験")))
            << text.output.constData();
    }
    // Each finished file was handed to the desktop.
    QFile list(opened);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // One line for each of the six files in the table; a row added there changes this number.
    EXPECT_EQ(QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts).size(), 6);

    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
}

// Pixels of solid black inside the box: the rule on the last page of the walk's document.
int blackPixels(const QImage& image, const QRect& box)
{
    // Only every second row and column is read, so a solid block counts for about a quarter of its
    // area. Below 30 there is little but solid black, which keeps thin, softened strokes of text
    // from adding much.
    int n = 0;
    const QRect in = box & image.rect();
    for (int y = in.top(); y <= in.bottom(); y += 2)
        for (int x = in.left(); x <= in.right(); x += 2)
            if (qGray(image.pixel(x, y)) < 30)
                ++n;
    return n;
}

// One walk through several parts: find, find again, the click back to the source, a bookmark, and
// printing. Each leaves the window where the next one starts, so the order cannot be changed
// freely.
TEST_F(ProgramTest, ANewUserFindsReachesTheEditorFollowsABookmarkAndPrintsAPDF)
{
    // The stand-in editor needs this program's session bus to be the test's own.
    if (qEnvironmentVariableIsEmpty("ZB_GALVORA_CASE_ALONE")) {
        runThisCaseAlone("ProgramTest.ANewUserFindsReachesTheEditorFollowsABookmarkAndPrintsAPDF", 240000);
        return;
    }
    if (!ztest::haveProgram(QStringLiteral("pdfinfo")) || !ztest::haveProgram(QStringLiteral("pdftotext")))
        GTEST_SKIP() << "pdfinfo and pdftotext are needed";
    // Three pages from two sources; the middle one, from the chapter's file, names the tabby
    // cat twice; the last has a black rule.
    ztest::writeFile(mDocs.path() + "/chapter.tex", "\\section{二つ目の章}\n"
                                                    "ここは別のファイルです。tabby という猫がいる。\n\n"
                                                    "二つ目の段落にも tabby がいる。\n");
    // The middle page comes from chapter.tex, so a click there has to name that file and count its
    // lines, not those of walk.tex.
    const QByteArray source = "\\documentclass[dvipdfmx]{jarticle}\n"
                              "\\usepackage[dvipdfmx,bookmarks=true]{hyperref}\n\\usepackage{pxjahyper}\n"
                              "\\begin{document}\n\\section{はじめに}\n吾輩は猫である。名前はまだ無い。\n"
                              "\\newpage\n\\input{chapter}\n\\newpage\n"
                              "\\section{終わりに}\n最後の頁。\n\n\\vfill\\rule{8cm}{4cm}\n\\end{document}\n";
    // hyperref writes the bookmarks to a file in one run and puts them into the output in the
    // next, so two runs are needed before the DVI holds them.
    ASSERT_FALSE(ztest::typesetSource(mDocs.path(), "platex", "walk", source, {"-src-specials"}).isEmpty());
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "walk", source, {"-src-specials"});
    ASSERT_FALSE(dvi.isEmpty());

    // This test program stands for the editor.
    qputenv("DBUS_SESSION_BUS_ADDRESS", mBus->line().toUtf8());
    ZAEBus& bus = ZAEBus::shared();
    QString why;
    ASSERT_TRUE(bus.registerProgram(fourCC("mRvn"), QCoreApplication::applicationDirPath(), &why)) << why.toStdString();
    std::vector<AEDesc> received;
    bus.installHandler(fourCC("zLvn"), fourCC("FndR"), [&received](const AEDesc& event, AEDesc&) {
        received.push_back(event);
        return OSErr(aeerr::NoErr);
    });

    // Printing to a file writes it in the home folder, where the program runs.
    const QString home = mConfig.path() + "/home";
    QDir().mkpath(home);
    // HOME and the working directory point to the same empty folder, so a file proposed by the
    // print panel can only land there.
    mEnv.insert("HOME", home);
    QProcess galvora;
    galvora.setWorkingDirectory(home);
    start(galvora, {dvi});
    const QString window = waitForWindow("walk.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage opened = settledScreen();
    keepScreenshot(opened, "newuser-1-opened");
    EXPECT_LT(selectionBlue(pagesOnly(opened, window)), 20);

    // Find: the text field is two fields before the line the sheet proposes.
    keys(window, {"ctrl+f"});
    QThread::msleep(500);
    xdotool({"key", "shift+Tab"});
    xdotool({"key", "shift+Tab"});
    // Typed once the two steps back have reached the text field; the pause between characters is
    // 30 ms.
    xdotool({"type", "--delay", "30", "tabby"});
    QThread::msleep(300);
    xdotool({"key", "Return"});
    const QImage found = settledScreen();
    keepScreenshot(found, "newuser-2-found");
    const QRect first = selectionBox(pagesOnly(found, window));
    // The box is needed as the base for the next comparison, so an empty one ends the test.
    ASSERT_FALSE(first.isEmpty()) << "the first tabby is selected";
    EXPECT_GT(differingShare(opened, found), 0.003) << "the window went to the second page";
    // Find Again: the second one, below it.
    keys(window, {"ctrl+g"});
    const QImage again = settledScreen();
    keepScreenshot(again, "newuser-3-found-again");
    const QRect second = selectionBox(pagesOnly(again, window));
    ASSERT_FALSE(second.isEmpty());
    // In the chapter twelve full-width characters stand before the first "tabby" and eight before
    // the second, so the second must end left of where the first begins.
    EXPECT_LT(second.right(), first.left()) << "the next tabby, on the line below and further left";

    // A Ctrl-click on the selection sends its text and the chapter's line to the editor.
    received.clear();
    xdotool({"mousemove", QString::number(second.center().x()), QString::number(second.center().y())});
    QThread::msleep(200);
    xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    ASSERT_TRUE(ztest::waitUntil([&received] { return !received.empty(); }, 20000));
    const AEDesc& event = received.front();
    EXPECT_EQ(sourceLineFromParam(event, fourCC("FndB")).value_or(-1), 4);
    const AEDesc* file = event.param(fourCC("At  "));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->toString().value_or(QString()).contains("chapter.tex")) << file->toString()->toStdString();
    const AEDesc* text = event.param(fourCC("Text"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toString().value_or(QString()), QStringLiteral("tabby"));

    // The last bookmark shows the last page, with its rule.
    const QString geometry = xdotool({"getwindowgeometry", "--shell", window});
    QRect frame;
    // The answer is one NAME=value pair to a line. Moving the rectangle keeps its size and setting
    // the size keeps its corner, so the lines may come in any order.
    for (const QString& line : geometry.split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            frame.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            frame.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            frame.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            frame.setHeight(value.toInt());
    }
    ASSERT_GT(frame.width(), 100) << geometry.toStdString();
    const QImage beforeJump = settledScreen();
    // Taken before the jump, to show that the large black area comes with the last page only.
    EXPECT_LT(blackPixels(beforeJump, frame), 500);
    keys(window, {"alt+b", "Down", "Down", "Return"});
    const QImage jumped = settledScreen();
    keepScreenshot(jumped, "newuser-4-bookmark");
    EXPECT_GT(blackPixels(jumped, frame), 2000) << "the rule of the last page shows";

    // Print: the panel's own PDF printer writes the file the panel proposes.
    keys(window, {"ctrl+p"});
    QThread::msleep(1500);
    keepScreenshot(screen(), "newuser-5-print-panel");
    xdotool({"key", "Return"});
    const QString pdf = home + "/walk.pdf";
    // A missing file has size 0, so one condition covers both its existence and some contents.
    // More than 1,000 bytes shows that writing is under way, and the second after it leaves time
    // to finish.
    EXPECT_TRUE(ztest::waitUntil([&pdf] { return QFileInfo(pdf).size() > 1000; }, 30000)) << pdf.toStdString();
    QThread::msleep(1000);
    const QString report = pdfReport(pdf);
    EXPECT_EQ(pdfField(report, "Pages"), "3");
    EXPECT_TRUE(pdfField(report, "Page size").startsWith("595")) << pdfField(report, "Page size").toStdString();
    const ztest::ProgramRun page1 = ztest::runProgram(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", pdf, "-"});
    EXPECT_TRUE(QString::fromUtf8(page1.output)
                    .normalized(QString::NormalizationForm_KC)
                    .contains(QStringLiteral("吾輩は猫である")))
        << page1.output.constData();

    EXPECT_EQ(send({"aevt", "quit"}), 0);
    EXPECT_TRUE(galvora.waitForFinished(20000));
    // The handler refers to the local vector, so it goes before the vector does.
    bus.removeHandler(fourCC("zLvn"), fourCC("FndR"));
    bus.unregisterProgram();
}

// A new user's preferences: the scroll step and the link colour are changed and found again
// after a restart; the TeX bin sheet takes /usr/bin; the kanji font list opens.
TEST_F(ProgramTest, ANewUserSetsPreferencesFindsThemAfterARestartAndListsTheKanjiFonts)
{
    const std::optional<QString> dvi = typesetWithPlatex(mDocs.path(), "paper", QString::fromUtf8(kYokoSource));
    ASSERT_TRUE(dvi);
    const QString prefFile = mConfig.path() + "/Galvora Preferences/Galvora.pref.plist";
    // Red pixels of the link colour chosen below.
    auto reddish = [](const QImage& image) {
        // Counts on every second row and column. The colour typed below, #e01010, is (224, 16, 16)
        // and meets all three limits with room for softened edges.
        int n = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) > 180 && qGreen(p) < 60 && qBlue(p) < 60)
                    ++n;
            }
        return n;
    };
    {
        // The first run lives in a block of its own; its process object is gone before the saved
        // file is read and the second run starts.
        QProcess galvora;
        start(galvora, {*dvi});
        const QString window = waitForWindow("paper.dvi");
        ASSERT_FALSE(window.isEmpty());
        settledScreen();
        keys(window, {"ctrl+comma"});
        const QString prefs = waitForWindow("Galvora Preferences");
        ASSERT_FALSE(prefs.isEmpty());
        const QImage texTab = settledScreen();
        keepScreenshot(texTab, "prefs-1-tex-tab");
        // No such red shows before the colour is chosen, so what is counted later comes from the
        // choice.
        EXPECT_EQ(reddish(texTab), 0);

        // The scrolling tab: a line scrolls 32 points.
        keys(prefs, {"ctrl+Tab", "ctrl+Tab", "ctrl+Tab", "alt+l", "ctrl+a"});
        // The old value was selected with Ctrl+A, so the typed number replaces it.
        xdotool({"type", "--delay", "30", "32"});
        keys(prefs, {"Return"});
        // The window now stands three tabs after the first. The two steps back below lead to the
        // second tab, and one more step back later leads to the first again.
        keepScreenshot(settledScreen(), "prefs-2-scrolling");

        // The display tab: the colour of link text from the colour dialog.
        keys(prefs, {"ctrl+shift+Tab", "ctrl+shift+Tab", "alt+c"});
        const QString colours = waitForWindow("Select Color");
        ASSERT_FALSE(colours.isEmpty());
        keys(colours, {"alt+h", "ctrl+a"});
        // Goes into the colour dialog's field for the HTML notation, reached with Alt+H, where the
        // old value was selected just before.
        xdotool({"type", "--delay", "30", "#e01010"});
        keys(colours, {"Return"});
        QThread::msleep(500);
        const QImage display = settledScreen();
        keepScreenshot(display, "prefs-3-link-colour");
        EXPECT_GT(reddish(display), 50) << "the well shows the colour";

        // The TeX tab: the TeX bin sheet takes /usr/bin.
        keys(prefs, {"ctrl+shift+Tab", "alt+t", "alt+Down", "End", "Up", "Return"});
        const QString sheet = waitForWindow("TeX Bin Folder");
        ASSERT_FALSE(sheet.isEmpty());
        keys(sheet, {"ctrl+a"});
        xdotool({"type", "--delay", "20", "/usr/bin"});
        keepScreenshot(settledScreen(), "prefs-4-texbin-sheet");
        keys(sheet, {"Return"});
        QThread::msleep(500);
        // The sheet closes only for a folder it accepts, so its absence is the sign of success.
        EXPECT_TRUE(windowsNamed("TeX Bin Folder").isEmpty()) << "the sheet took the folder";

        // The kanji font list.
        keys(prefs, {"alt+k"});
        const QString kanji = waitForWindow("Kanji Fonts");
        ASSERT_FALSE(kanji.isEmpty());
        keepScreenshot(settledScreen(), "prefs-5-kanji-list");
        // Quits from the document window while the preferences and the font list are still open,
        // and the settings must be saved all the same.
        keys(window, {"ctrl+q"});
        ASSERT_TRUE(galvora.waitForFinished(20000));
    }
    // Read after the process has ended, when the file has its final contents.
    const PlistReadResult saved = readPlistFile(prefFile);
    ASSERT_TRUE(saved.ok() && saved.value.dict()) << prefFile.toStdString();
    const PlistDict* scroll = saved.value.dict()->dictionary_ForKey("scroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->find("scroll height"), nullptr);
    // Compared as an optional, so a stored value that is not a number fails like a wrong one.
    EXPECT_EQ(scroll->find("scroll height")->real(), std::optional<double>(32.0));

    // After the restart the preferences open where they were left, with the colour.
    QProcess again;
    start(again, {*dvi});
    const QString window = waitForWindow("paper.dvi");
    ASSERT_FALSE(window.isEmpty());
    settledScreen();
    keys(window, {"ctrl+comma"});
    const QString prefs = waitForWindow("Galvora Preferences");
    ASSERT_FALSE(prefs.isEmpty());
    const QImage found = settledScreen();
    keepScreenshot(found, "prefs-6-after-restart");
    keys(prefs, {"ctrl+Tab"});
    const QImage display = settledScreen();
    keepScreenshot(display, "prefs-7-display-after-restart");
    // The first tab was the last one used, so one step forward should show the colour. Adding both
    // pictures keeps the check independent of which of the two tabs has it.
    EXPECT_GT(reddish(display) + reddish(found), 50) << "the link colour is kept";
    keys(window, {"ctrl+q"});
    ASSERT_TRUE(again.waitForFinished(20000));
}

// The pTeX font map from the preferences: Cancel leaves the page and the file; the "min" row
// set to IPAexGothic and OK redraws the page in gothic, as the next launch draws it.
TEST_F(ProgramTest, TheMinchoRowSetToGothicRedrawsThePageAndStaysAfterARestart)
{
    // Large type makes the difference between the two styles of kanji cover many pixels.
    const std::optional<QString> dvi =
        typesetWithPlatex(mDocs.path(), "kanji",
                          QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n\\LARGE\n"
                                         "永遠の日本語。吾輩は猫である。名前はまだ無い。\n\n"
                                         "どこで生れたかとんと見当がつかぬ。\n\\end{document}\n"));
    ASSERT_TRUE(dvi);
    const QString mapFile = mConfig.path() + "/Galvora Preferences/texts/ptex map.plist";
    // Counts the pixels whose grey differs by more than 60, so slight differences in smoothing are
    // passed over. Pictures of different sizes count as different everywhere.
    auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size())
            return a.width() * a.height();
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 60)
                    ++n;
        return n;
    };
    // Opens the panel from the preferences and chooses IPAexGothic in the "min" row.
    auto chooseGothicForMin = [&](const QString& prefs) {
        keys(prefs, {"alt+p"});
        const QString panel = waitForWindow("pTeX Font Map");
        // A function that returns a value cannot use the ASSERT macros, so the empty name is
        // handed back and the caller asserts on it.
        if (panel.isEmpty())
            return QString();
        // F2 starts editing the current cell of the table. The beginning "IPAexG" is enough to
        // choose the font, and Return closes the cell, not the panel: the caller still decides
        // between Cancel and OK.
        keys(panel, {"F2"});
        QThread::msleep(500);
        xdotool({"type", "--delay", "40", "IPAexG"});
        keys(panel, {"Return"});
        return panel;
    };

    QProcess galvora;
    start(galvora, {*dvi});
    const QString window = waitForWindow("kanji.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage before = settledScreen();
    keepScreenshot(before, "fontmap-1-mincho");
    keys(window, {"ctrl+comma"});
    const QString prefs = waitForWindow("Galvora Preferences");
    ASSERT_FALSE(prefs.isEmpty());

    QString panel = chooseGothicForMin(prefs);
    ASSERT_FALSE(panel.isEmpty());
    keepScreenshot(settledScreen(), "fontmap-2-panel");
    keys(panel, {"alt+c"});
    ASSERT_TRUE(ztest::waitUntil([&] { return windowsNamed("pTeX Font Map").isEmpty(); }, 10000));
    keys(prefs, {"Escape"});
    QThread::msleep(500);
    xdotool({"windowactivate", "--sync", window});
    const QImage cancelled = settledScreen();
    // Also prepares the next part: since the file does not exist now, its appearance later can
    // only come from OK.
    EXPECT_FALSE(QFileInfo::exists(mapFile)) << "Cancel writes nothing";

    keys(window, {"ctrl+comma"});
    panel = chooseGothicForMin(waitForWindow("Galvora Preferences"));
    ASSERT_FALSE(panel.isEmpty());
    keys(panel, {"alt+o"});
    // The file appears when OK has been carried out, so it is the signal to read it.
    ASSERT_TRUE(ztest::waitUntil([&] { return QFileInfo::exists(mapFile); }, 10000));
    const PlistReadResult saved = readPlistFile(mapFile);
    ASSERT_TRUE(saved.ok() && saved.value.array());
    bool minIsGothic = false;
    // Searches the rows for the one named "min"; the pointers are tested before they are followed,
    // and without such a row the result stays false.
    for (const PlistValue& row : *saved.value.array())
        if (const PlistDict* d = row.dict(); d && d->string_ForKey("tfm") && *d->string_ForKey("tfm") == u"min")
            minIsGothic = d->string_ForKey("ps") && *d->string_ForKey("ps") == u"IPAexGothic";
    EXPECT_TRUE(minIsGothic);
    keys(waitForWindow("Galvora Preferences"), {"Escape"});
    QThread::msleep(500);
    xdotool({"windowactivate", "--sync", window});
    const QImage after = settledScreen();
    keepScreenshot(after, "fontmap-3-gothic");
    keys(window, {"ctrl+q"});
    ASSERT_TRUE(galvora.waitForFinished(20000));

    QProcess again;
    start(again, {*dvi});
    const QString reopened = waitForWindow("kanji.dvi");
    ASSERT_FALSE(reopened.isEmpty());
    const QImage restarted = settledScreen();
    keepScreenshot(restarted, "fontmap-4-after-restart");
    keys(reopened, {"ctrl+q"});
    ASSERT_TRUE(again.waitForFinished(20000));

    // The page region: the window's left part, where the text is.
    const QRect page(40, 80, 500, 300);
    EXPECT_LT(differing(before.copy(page), cancelled.copy(page)), 30) << "Cancel leaves the page";
    // More than 300 changed pixels against fewer than 30 leaves a wide gap between new glyph
    // shapes and chance differences.
    EXPECT_GT(differing(before.copy(page), after.copy(page)), 300) << "the kanji are drawn in gothic";
    EXPECT_LT(differing(after.copy(page), restarted.copy(page)), 30) << "as the next launch draws them";
}

// Changes the window's furniture by the keyboard only, then checks it twice: in the state stored
// at the quit and on the screen of the next launch, whose own quit must store the same again.
TEST_F(ProgramTest, ANewUserSplitsAWindowHidesTheToolbarPicksPageSevenAndReadsTheKeyHelp)
{
    QByteArray source = "\\documentclass{jarticle}\n\\pagestyle{plain}\n\\begin{document}\n";
    // Ten pages with one short line each, ended by a page break, so page 7 exists and pages after
    // it do too.
    for (int i = 1; i <= 10; ++i)
        source += "第" + QByteArray::number(i) + "頁の本文です。\n\\newpage\n";
    source += "\\end{document}\n";
    const QString dvi = ztest::typesetSource(mDocs.path(), "platex", "ten", source);
    constexpr int kFewWords = 60;  // one short line a page
    ASSERT_FALSE(dvi.isEmpty());
    QProcess galvora;
    start(galvora, {dvi});
    const QString window = waitForWindow("ten.dvi");
    ASSERT_FALSE(window.isEmpty());
    keys(window, {"ctrl+1"});
    // The window's top edge is needed to find the toolbar on the screen, since the menu bar and
    // toolbar lie in the first 64 rows below it.
    int top = 0;
    for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n'))
        if (line.startsWith("Y="))
            top = line.mid(2).toInt();
    const QImage opened = settledScreen(kFewWords);
    keepScreenshot(opened, "furniture-1-opened");
    // Where the toolbar starts (the split buttons above the scroller are blue as well).
    const QRect toolbarBand(0, top, 80, 64);
    // Shows that the blue is there to be missed; otherwise the check for a hidden toolbar would
    // prove nothing.
    EXPECT_GT(blueIn(opened, toolbarBand), 20) << "the toolbar shows its graphics-mode image";

    // View > Split Pane (its mnemonic is shared, so the second press reaches it), then hide the
    // toolbar with its key.
    keys(window, {"alt+v", "t", "t", "Return"});
    keys(window, {"ctrl+alt+t"});
    // Go > Go to Page…: page 7.
    keys(window, {"ctrl+alt+g"});
    const QString panel = waitForWindow("Go to Page");
    ASSERT_FALSE(panel.isEmpty());
    // Ctrl+A selects the proposed number, so 7 replaces it and is not added to it.
    keys(panel, {"ctrl+a", "7", "Return"});
    for (int i = 0; i < 50 && !windowsNamed("Go to Page").isEmpty(); ++i)
        QThread::msleep(100);
    EXPECT_TRUE(windowsNamed("Go to Page").isEmpty());
    const QImage split = settledScreen(kFewWords);
    keepScreenshot(split, "furniture-2-split");
    EXPECT_LT(blueIn(split, toolbarBand), 5) << "the toolbar is hidden";

    // Window > Keyboard Operations.
    keys(window, {"alt+w", "k"});
    const QString help = waitForWindow("Keyboard Operations");
    ASSERT_FALSE(help.isEmpty());
    keepScreenshot(settledScreen(kFewWords), "furniture-3-key-help");
    keys(window, {"ctrl+q"});
    ASSERT_TRUE(galvora.waitForFinished(15000));
    EXPECT_EQ(galvora.exitCode(), 0);

    // Returns a copy, because the pointers found on the way lead into a dictionary that ends with
    // the call. Any number of stored windows other than one gives an empty state.
    const auto savedState = [this]() -> PlistDict {
        const PlistDict stored = caches();
        const PlistArray* states = stored.array_ForKey("WindowStates");
        if (!states || states->count() != 1)
            return {};
        const PlistDict* state = states->dictionary_AtIndex(0)->dictionary_ForKey("state");
        return state ? *state : PlistDict();
    };
    // One value for each pane in stored order. A pane without a number gives -1, which no check
    // accepts, and a window that was not split gives an empty list.
    const auto paneScrolls = [](const PlistDict& state) {
        std::vector<double> out;
        if (const PlistDict* splitting = state.dictionary_ForKey("Splitting"))
            if (const PlistArray* views = splitting->array_ForKey("views"))
                for (size_t i = 0; i < views->size(); ++i)
                    out.push_back(views->dictionary_AtIndex(i)->value("scroll").real().value_or(-1));
        return out;
    };
    PlistDict state = savedState();
    const PlistValue* shows = state.find("showsToolbar");
    ASSERT_TRUE(shows);
    // A value that is not a boolean is read as true, so it fails instead of passing for a hidden
    // toolbar.
    EXPECT_FALSE(shows->boolean().value_or(true));
    std::vector<double> scrolls = paneScrolls(state);
    // Asserted first, because the next check takes the first entry.
    ASSERT_EQ(scrolls.size(), 2u) << "two panes";
    // Pages count from 0, so page 7 is stored as 6.0.
    EXPECT_NEAR(scrolls[0], 6.0, 0.05) << "the page view went to page 7";

    // The next launch brings back both panes and the hidden toolbar.
    QProcess second;
    start(second, {});
    const QString again = waitForWindow("ten.dvi");
    ASSERT_FALSE(again.isEmpty());
    const QImage back = settledScreen(kFewWords);
    keepScreenshot(back, "furniture-4-relaunched");
    EXPECT_LT(blueIn(back, toolbarBand), 5) << "the toolbar is still hidden";
    keys(again, {"ctrl+q"});
    ASSERT_TRUE(second.waitForFinished(15000));
    // Replaces the dictionary into which the earlier pointer led, so the toolbar entry is looked
    // up again below.
    state = savedState();
    scrolls = paneScrolls(state);
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_NEAR(scrolls[0], 6.0, 0.05);
    ASSERT_TRUE(state.find("showsToolbar"));
    EXPECT_FALSE(state.find("showsToolbar")->boolean().value_or(true));
}

// Pixels near the colour, every other row and column.
int pixelsNear(const QImage& image, const QColor& colour, const QRect& area, int tolerance = 30)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb c = image.pixel(x, y);
            // The comparison gives 0 or 1 and is added as a number. Each channel is judged alone:
            // for cyan (0, 255, 255) and a tolerance of 30, red may be up to 30 and green and blue
            // must be at least 225.
            n += std::abs(qRed(c) - colour.red()) <= tolerance && std::abs(qGreen(c) - colour.green()) <= tolerance &&
                 std::abs(qBlue(c) - colour.blue()) <= tolerance;
        }
    return n;
}

// Follows one colour, cyan, through the test: absent at first, then in the panel's preview only,
// then on the page after Apply, and on the page again after saving and a new launch.
TEST_F(ProgramTest, ANewUserShadesThePagesFromTheBackgroundWindow)
{
    const std::optional<QString> dvi = typesetWithPlatex(
        mDocs.path(), "shade",
        QStringLiteral(
            "\\documentclass{jarticle}\n\\begin{document}\n背景に色を付けます。吾輩は猫である。\n\\end{document}\n"));
    ASSERT_TRUE(dvi);
    QProcess galvora;
    start(galvora, {*dvi});
    const QString window = waitForWindow("shade.dvi");
    ASSERT_FALSE(window.isEmpty());
    const QImage before = settledScreen();

    // From the View menu, its last item; asked twice, one window.
    keys(window, {"alt+v", "Up", "Return"});
    // In the opened menu, Up goes round from the top to the last item.
    const QString panel = waitForWindow("Page Background");
    ASSERT_FALSE(panel.isEmpty());
    keys(window, {"alt+v", "Up", "Return"});
    QThread::msleep(500);
    EXPECT_EQ(windowsNamed("Page Background").size(), 1);
    // Beside the page, so that both show.
    xdotool({"windowmove", "--sync", panel, "660", "0"});
    QThread::msleep(300);

    QRect frame;
    for (const QString& line : xdotool({"getwindowgeometry", "--shell", panel}).split('\n')) {
        const QString value = line.section('=', 1);
        if (line.startsWith("X="))
            frame.moveLeft(value.toInt());
        else if (line.startsWith("Y="))
            frame.moveTop(value.toInt());
        else if (line.startsWith("WIDTH="))
            frame.setWidth(value.toInt());
        else if (line.startsWith("HEIGHT="))
            frame.setHeight(value.toInt());
    }
    ASSERT_GT(frame.width(), 200);
    const QImage opened = settledScreen();
    keepScreenshot(opened, "background-1-window");
    // The sine preview of a new document's shading: yellow and cyan bands in the window.
    const QColor yellow(255, 255, 128), cyan(0, 255, 255);
    EXPECT_GT(pixelsNear(opened, yellow, frame), 300);
    EXPECT_GT(pixelsNear(opened, cyan, frame), 300);
    // The page alone has next to no cyan, so this picture can serve as the base after the
    // relaunch.
    EXPECT_LT(pixelsNear(before, cyan, QRect(0, 0, 1280, 1024)), 50);

    // Apply, with every switch off, switches drawing on: the page is shaded.
    xdotool({"mousemove", QString::number(frame.right() - 40), QString::number(frame.bottom() - 22)});
    // The pointer is 40 pixels left of the panel's right edge and 22 above its bottom, where Apply
    // is. A new layout of the panel needs new distances here.
    xdotool({"click", "1"});
    QThread::msleep(500);
    const QImage applied = settledScreen();
    keepScreenshot(applied, "background-2-applied");
    // Covers the whole screen, the panel included. The cyan of the panel's preview is in both
    // pictures and drops out by the subtraction, which leaves the shading of the page.
    QRect outside(0, 0, 1280, 1024);
    EXPECT_GT(pixelsNear(applied, cyan, outside) - pixelsNear(opened, cyan, outside), 5000);
    // The text stays dark on the shaded page, left of the panel.
    int ink = 0;
    // Stops at the panel's left edge, because the labels in the panel are dark too and would be
    // counted as text of the page.
    for (int y = 0; y < applied.height(); y += 2)
        for (int x = 0; x < std::min(frame.left(), applied.width()); x += 2)
            ink += qGray(applied.pixel(x, y)) < 100;
    EXPECT_GT(ink, 50) << "the text stays on the shaded page";

    // Quitting with the window open asks to save the changed settings; Save keeps them with
    // the file, and the next launch shades the page again.
    keys(window, {"ctrl+q"});
    QThread::msleep(1500);
    keepScreenshot(screen(), "background-3-save-alert");
    // Return presses the alert's default button, which is Save.
    xdotool({"key", "Return"});
    EXPECT_TRUE(galvora.waitForFinished(15000));
    // The wait above does not end the test when it fails, so a program still held up by a dialog
    // is killed here. The status then is no longer a normal exit, and the next check reports it.
    if (galvora.state() != QProcess::NotRunning) {
        galvora.kill();
        galvora.waitForFinished(10000);
    }
    EXPECT_EQ(galvora.exitStatus(), QProcess::NormalExit);

    QProcess again;
    start(again, {*dvi});
    const QString back = waitForWindow("shade.dvi");
    ASSERT_FALSE(back.isEmpty());
    const QImage reopened = settledScreen();
    keepScreenshot(reopened, "background-4-reopened");
    // Neither picture contains the panel, so the whole increase in cyan is the page's shading.
    EXPECT_GT(pixelsNear(reopened, cyan, outside) - pixelsNear(before, cyan, outside), 5000);
    keys(back, {"ctrl+q"});
    EXPECT_TRUE(again.waitForFinished(15000));
    // As after the first run, a process that does not quit is ended here and not left to the
    // destructor of its object.
    if (again.state() != QProcess::NotRunning) {
        again.kill();
        again.waitForFinished(10000);
    }
}

}  // namespace
