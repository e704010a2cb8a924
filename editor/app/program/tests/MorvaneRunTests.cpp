// The built editor under Xvfb, on a private session bus, with a fresh preference folder.
#include "PlistCodec.h"
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

const QString kSample = QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex");

class MorvaneRun : public ztest::MorvaneProgramTest {
protected:
    // Waits until the screen shows more than the empty root window.
    QImage waitForWindow()
    {
        QElapsedTimer t;
        t.start();
        QImage last;
        while (t.elapsed() < 20000) {
            QThread::msleep(300);
            last = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
            int light = 0;
            for (int y = 0; y < last.height(); y += 4)
                for (int x = 0; x < last.width(); x += 4)
                    if (qGray(last.pixel(x, y)) > 200)
                        ++light;
            if (light > 2000)
                break;
        }
        QThread::msleep(1500);  // let the text finish drawing
        return ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    }
    bool endedNormally()
    {
        if (editor->state() != QProcess::NotRunning && !editor->waitForFinished(20000))
            return false;
        return editor->exitStatus() == QProcess::NormalExit && editor->exitCode() == 0;
    }
};

TEST_F(MorvaneRun, ShowsTheSampleAndKeepsItsSettingsBetweenLaunches)
{
    startEditor({kSample});
    const QImage screen = waitForWindow();
    ASSERT_FALSE(screen.isNull());
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-launch.png"));

    // A window with a light text area holding dark glyphs, and a menu bar above it.
    QRect light;
    int dark = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const int g = qGray(screen.pixel(x, y));
            if (g > 235)
                light |= QRect(x, y, 1, 1);
            else if (g < 80 && light.contains(x, y))
                ++dark;
        }
    EXPECT_GT(light.width(), 400);
    EXPECT_GT(light.height(), 300);
    EXPECT_GT(dark, 500) << "no text drawn";
    // The menu bar: a grey band above the text with the menu titles in it.
    int titleInk = 0;
    int band = 0;
    for (int y = light.top(); y < light.top() + 18; ++y)
        for (int x = light.left(); x < light.left() + 480; ++x) {
            const int g = qGray(screen.pixel(x, y));
            if (g < 100)
                ++titleInk;
            else if (g > 200 && g <= 245)
                ++band;
        }
    EXPECT_GT(titleInk, 150) << "no menu titles";
    EXPECT_GT(band, 4000) << "no menu bar";

    // The folders of a first launch, and the file written at quit.
    EXPECT_TRUE(QFileInfo(dir.filePath("config/Morvane Preferences/TextPrefs/TeXCSName")).isDir());
    ASSERT_TRUE(quitEditor());
    const QByteArray first = [&] {
        QFile f(prefFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(first.contains("<key>Version</key>"));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(prefFile()).constData(), &before), 0);

    // A second launch and quit without a change leave the file's bytes and date alone.
    QThread::msleep(1100);
    startEditor({kSample});
    waitForWindow();
    ASSERT_TRUE(quitEditor());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(prefFile()).constData(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QFile f(prefFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), first);
}

// A new user is first offered the recommended settings that are off (closing brackets and
// environments is off by default); turning them on leads to the untitled window, and the
// advice does not come again once everything it recommends is on.
TEST_F(MorvaneRun, ANewUserIsOfferedTheRecommendedSettingsThenSeesAnUntitledDocument)
{
    freshProfile();
    startEditor({});
    QString advice;
    QElapsedTimer t;
    t.start();
    while (advice.isEmpty() && t.elapsed() < 20000) {
        QThread::msleep(300);
        advice = xdotool({"search", "--onlyvisible", "--name", "^Recommended Settings$"});
    }
    ASSERT_FALSE(advice.isEmpty()) << "no start-up advice";
    QThread::msleep(800);
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-advice.png"));
    // The advice is modal: no document window exists behind it yet.
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "Untitled"}).isEmpty());
    // Return presses the default button, "Turn Them On".
    xdotool({"windowfocus", "--sync", advice.section('\n', 0, 0)});
    xdotool({"key", "--clearmodifiers", "Return"});

    const QImage screen = waitForWindow();
    ASSERT_FALSE(screen.isNull());
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-untitled.png"));
    int light = 0;
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x < screen.width(); x += 2)
            if (qGray(screen.pixel(x, y)) > 235)
                ++light;
    EXPECT_GT(light, 20000);
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "^Recommended Settings$"}).isEmpty());
    ASSERT_TRUE(quitEditor());
    QFile f(prefFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(written.contains(QRegularExpression("<key>close symbols</key>\\s*<true/>"))) << qPrintable(written);
    EXPECT_FALSE(written.contains(QStringLiteral("Don'tShowPrefAdvice")));

    // Everything recommended is on now: the next launch goes straight to the window.
    startEditor({});
    ASSERT_FALSE(waitForWindow().isNull());
    QThread::msleep(1000);
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "^Recommended Settings$"}).isEmpty());
    ASSERT_TRUE(quitEditor());
}

TEST_F(MorvaneRun, ABrokenInstallationSaysSoAndWritesNothing)
{
    freshProfile();
    // The program beside resource tables but without its default preferences.
    QDir().mkpath(dir.filePath("app/bin"));
    QDir().mkpath(dir.filePath("app/share/morvane"));
    ASSERT_TRUE(QFile::copy(kBin + "/Morvane", dir.filePath("app/bin/Morvane")));
    QFile::setPermissions(dir.filePath("app/bin/Morvane"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* table : {"ErrorMessages.plist", "Language.plist", "MainMenu.plist"})
        QFile::copy(QStringLiteral(ZB_BIN_DIR "/../share/morvane/") + table,
                    dir.filePath("app/share/morvane/") + table);
    editor = std::make_unique<QProcess>();
    editor->setProcessEnvironment(environment);
    editor->start(dir.filePath("app/bin/Morvane"), {kSample});
    ASSERT_TRUE(editor->waitForStarted(5000));
    // The critical alert shows (the program's one window, smaller than a document window), and
    // nothing of the user's preferences was made.
    QElapsedTimer t;
    t.start();
    QString alert;
    while ((alert = xdotool({"search", "--onlyvisible", "--pid", QString::number(editor->processId())})).isEmpty() &&
           t.elapsed() < 20000)
        QThread::msleep(250);
    EXPECT_FALSE(alert.isEmpty()) << "no alert";
    QThread::msleep(1000);  // let it finish drawing
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-broken.png"));
    EXPECT_EQ(editor->state(), QProcess::Running);
    EXPECT_TRUE(QDir(dir.filePath("config")).isEmpty());
    editor->kill();
    editor->waitForFinished(5000);
    EXPECT_TRUE(QDir(dir.filePath("config")).isEmpty());
}

// What a new user does first: types into a file, saves it by closing its window, and finds
// the text again at the next launch.
TEST_F(MorvaneRun, ANewUserTypesSavesOnCloseAndFindsTheTextAgain)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString file = dir.filePath("work/letter.tex");
    ASSERT_TRUE(QFile::copy(kSample, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    startEditor({file});
    waitForWindow();
    const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "letter.tex"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+End"});
    xdotool({"type", "--delay", "20", "Typed by a new user."});
    QThread::msleep(800);
    // The window shows that the document is edited.
    const QString edited = xdotool({"getwindowname", window});
    EXPECT_TRUE(edited.startsWith(QStringLiteral("letter.tex*"))) << edited.toStdString();

    // Closing asks whether to save the changes.
    xdotool({"key", "--clearmodifiers", "ctrl+w"});
    QElapsedTimer t;
    t.start();
    QStringList windows;
    while (t.elapsed() < 10000) {
        windows = xdotool({"search", "--onlyvisible", "--pid", QString::number(editor->processId()), "--name", ".*"})
                      .split('\n', Qt::SkipEmptyParts);
        if (windows.size() >= 2)
            break;
        QThread::msleep(200);
    }
    EXPECT_GE(windows.size(), 2) << "no save-changes sheet";
    QThread::msleep(800);
    const QImage sheet = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    sheet.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-save-changes.png"));
    // The sheet stands over the window: its caution sign is the only yellow of the screen.
    int yellow = 0;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            const QRgb p = sheet.pixel(x, y);
            yellow += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 80;
        }
    EXPECT_GT(yellow, 40) << "the save-changes sheet does not show";
    // Return is Save: the file gets the text and the window goes.
    xdotool({"key", "--clearmodifiers", "Return"});
    t.restart();
    QByteArray saved;
    while (t.elapsed() < 10000) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && (saved = f.readAll()).contains("Typed by a new user."))
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(saved.endsWith("\\end{document}\nTyped by a new user.")) << saved.right(60).constData();
    // With its last window closed the program may already have ended on its own, normally.
    ASSERT_TRUE(quitEditor() || endedNormally());

    // The next launch shows the text again, unedited.
    startEditor({file});
    const QImage again = waitForWindow();
    again.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-reopened.png"));
    const QString reopened = xdotool({"search", "--sync", "--onlyvisible", "--name", "letter.tex"}).section('\n', 0, 0);
    const QString clean = xdotool({"getwindowname", reopened});
    EXPECT_TRUE(clean.startsWith(QStringLiteral("letter.tex")) && !clean.contains(u'*')) << clean.toStdString();
    ASSERT_TRUE(quitEditor());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
}

// The editing view as a new user meets it: the sample coloured with its paragraph numbers,
// a brace closed after a control sequence once closing is switched on, and a second pane.
TEST_F(MorvaneRun, TheSampleIsColouredNumberedClosesBracesAndSplits)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const QString file = dir.filePath("work/paper.tex");
    ASSERT_TRUE(QFile::copy(kSample, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    startEditor({file});
    const QImage screen = waitForWindow();
    ASSERT_FALSE(screen.isNull());
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-coloured.png"));

    const auto isBlue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 120 && qBlue(c) - qRed(c) > 60; };
    const auto isInk = [](QRgb c) { return qGray(c) < 110; };
    // The text lines: bands of rows with ink right of the ruler.
    struct Band {
        int top;
        int bottom;
    };
    std::vector<Band> lines;
    const int textLeft = 36;
    // The editing view starts below the menu bar and the toolbar: the first rows of pure white
    // at its right side.
    int textTop = 20;
    for (int y = 18, white = 0; y < 300; ++y) {
        white = qGray(screen.pixel(490, y)) == 255 ? white + 1 : 0;
        if (white == 16) {
            textTop = y - 15;
            break;
        }
    }
    bool inLine = false;
    for (int y = textTop; y < 400; ++y) {
        bool ink = false;
        for (int x = textLeft; x < 490 && !ink; ++x)
            ink = isInk(screen.pixel(x, y)) || isBlue(screen.pixel(x, y));
        if (ink && !inLine)
            lines.push_back({y, y});
        if (ink)
            lines.back().bottom = y;
        inLine = ink;
    }
    ASSERT_GE(lines.size(), 4u);
    const auto count = [&](const Band& b, int x0, int x1, auto pred) {
        int n = 0;
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = x0; x < x1; ++x)
                n += pred(screen.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // "\documentclass{jsarticle}": the control sequence and braces coloured, the argument not.
    EXPECT_GT(count(lines[0], textLeft, 160, isBlue), 80) << "the command is not coloured";
    EXPECT_GT(count(lines[0], 160, 230, isInk), 40) << "the argument is not drawn in the text colour";
    // "吾輩は猫である。": plain text, nothing coloured.
    EXPECT_GT(count(lines[3], textLeft, 300, isInk), 100);
    EXPECT_EQ(count(lines[3], textLeft, 300, isBlue), 0);
    // The paragraph numbers stand in the ruler beside each line.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(count(lines[size_t(i)], 0, textLeft - 4, isInk), 5) << "no number beside line " << i + 1;
    ASSERT_TRUE(quitEditor());

    // Closing switched on in the preferences.
    QFile pref(prefFile());
    ASSERT_TRUE(pref.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(pref.readAll());
    pref.close();
    const QRegularExpression off(QStringLiteral("(<key>close symbols</key>\\s*)<false/>"));
    ASSERT_TRUE(text.contains(off));
    text.replace(off, QStringLiteral("\\1<true/>"));
    ASSERT_TRUE(pref.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pref.write(text.toUtf8());
    pref.close();

    startEditor({file});
    const QImage before = waitForWindow();
    const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "paper.tex"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+End"});
    xdotool({"type", "--delay", "30", "\\section{"});
    QThread::msleep(500);
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QElapsedTimer t;
    t.start();
    QByteArray saved;
    while (t.elapsed() < 10000) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && (saved = f.readAll()).contains("\\section{}"))
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(saved.endsWith("\\end{document}\n\\section{}")) << saved.right(40).constData();

    // The split button at the top of the scroller: a second pane shows the text again below.
    const auto inkBelow = [&](const QImage& image) {
        int n = 0;
        for (int y = 330; y < 560; ++y)
            for (int x = textLeft; x < 490; ++x)
                n += isInk(image.pixel(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_LT(inkBelow(before), 50);
    xdotool({"mousemove", "--window", window, "504", QString::number(textTop + 6)});
    xdotool({"click", "1"});
    QThread::msleep(1500);
    const QImage split = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    split.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-split.png"));
    EXPECT_GT(inkBelow(split), 300) << "no second pane";
    ASSERT_TRUE(quitEditor());
}

// A new user typesets a source with an error: the mini terminal shows the platex run, the log
// window shows the error in red, and the caret lands on the error's line of the source.
TEST_F(MorvaneRun, TypesetShowsTheRunTheErrorInRedAndPutsTheCaretOnItsLine)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const auto windowOf = [&](const QString& name) {
        return xdotool(
                   {"search", "--all", "--onlyvisible", "--pid", QString::number(editor->processId()), "--name", name})
            .section('\n', 0, 0);
    };
    const auto waitForWindowNamed = [&](const QString& name) {
        QElapsedTimer t;
        t.start();
        QString w;
        while ((w = windowOf(name)).isEmpty() && t.elapsed() < 60000)
            QThread::msleep(300);
        return w;
    };
    const QString file = dir.filePath("work/broken.tex");
    const QByteArray source = QStringLiteral("\\documentclass{jarticle}\n"
                                             "\\begin{document}\n"
                                             "日本語の文章です。\n"
                                             "\n"
                                             "ここで\\undefinedmacro が誤りです。\n"
                                             "次の\\anothermacro も誤りです。\n"
                                             "\\end{document}\n")
                                  .toUtf8();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source);
    }
    startEditor({file});
    waitForWindow();
    const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "broken.tex"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+t"});

    // The log comes up when TeX has finished, with the DVI written beside the source.
    const QString log = waitForWindowNamed(QStringLiteral("broken.log"));
    ASSERT_FALSE(log.isEmpty()) << "no log window";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("work/broken.dvi")));
    QThread::msleep(1000);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0")).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-typeset.png"));

    // The pass ran in the mini terminal: TeX > Mini Terminal (the item above the last one,
    // TeX Documentation) shows it.
    // Galvora showed the DVI in a window of its own over the editor's. The TeX menu follows
    // File, Edit, Format and Document in the menu bar.
    xdotool({"windowraise", window});
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, "293", "8"});
    xdotool({"click", "1"});
    QThread::msleep(500);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0")).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-tex-menu.png"));
    xdotool({"key", "Up", "Up", "Return"});
    const QString terminal = waitForWindowNamed(QStringLiteral("Mini Terminal"));
    ASSERT_FALSE(terminal.isEmpty()) << "no mini terminal";
    xdotool({"windowraise", terminal});
    QThread::msleep(800);
    const QImage terminalScreen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    terminalScreen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-terminal.png"));
    // The prompt, the platex command line and TeX's output: many lines of ink.
    int inkRows = 0;
    const QRect terminalFrame = frameOf(terminal) & terminalScreen.rect();
    for (int y = terminalFrame.top(); y <= terminalFrame.bottom(); ++y) {
        int ink = 0;
        for (int x = terminalFrame.left(); x <= terminalFrame.right(); ++x)
            ink += qGray(terminalScreen.pixel(x, y)) < 100 ? 1 : 0;
        inkRows += ink > 3 ? 1 : 0;
    }
    EXPECT_GT(inkRows, 100) << "the terminal shows no run";

    // The log window, scrolled to the first error and that line selected; a few lines further
    // down the next error's line is red.
    xdotool({"windowraise", log});
    QThread::msleep(500);
    xdotool({"mousemove", "--window", log, "200", "200"});
    xdotool({"click", "--repeat", "3", "--delay", "100", "5"});
    QThread::msleep(800);
    const QImage screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-log.png"));
    QRect frame = frameOf(log);
    frame &= screen.rect();
    ASSERT_FALSE(frame.isEmpty());
    int red = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    EXPECT_GT(red, 40) << "no error line in red";

    // The jump selected the error's line: what the user types replaces it.
    xdotool({"windowraise", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(500);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"))
        .save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-error-line.png"));
    xdotool({"type", "--delay", "20", "FIXED"});
    QThread::msleep(500);
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QElapsedTimer t;
    t.start();
    QByteArray saved;
    while (t.elapsed() < 10000) {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly) && (saved = f.readAll()).contains("FIXED"))
            break;
        QThread::msleep(200);
    }
    const QList<QByteArray> before = source.split('\n');
    const QList<QByteArray> after = saved.split('\n');
    ASSERT_EQ(after.size(), before.size()) << saved.constData();
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], i == 4 ? QByteArray("FIXED") : before[i]) << "line " << i + 1;
    ASSERT_TRUE(quitEditor());
}

}  // namespace

// A user finds a word with the find panel, completes a control sequence, jumps to a line and
// saves: the file shows each step.
TEST_F(MorvaneRun, FindPanelCompletionAndGoToLineWorkFromTheKeyboard)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const auto waitForWindowNamed = [&](const QString& name) {
        QElapsedTimer t;
        t.start();
        QString w;
        while (t.elapsed() < 20000) {
            w = xdotool(
                    {"search", "--all", "--onlyvisible", "--pid", QString::number(editor->processId()), "--name", name})
                    .section('\n', 0, 0);
            if (!w.isEmpty())
                break;
            QThread::msleep(300);
        }
        return w;
    };
    const auto waitForFile = [&](const QString& path, const QByteArray& needle) {
        QElapsedTimer t;
        t.start();
        QByteArray saved;
        while (t.elapsed() < 10000) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && (saved = f.readAll()).contains(needle))
                break;
            QThread::msleep(200);
        }
        return saved;
    };
    const QString file = dir.filePath("work/words.tex");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first line\nsecond target line\nthird line\n");
    }
    startEditor({file});
    waitForWindow();
    const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "words.tex"}).section('\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);

    // Find: the panel comes up with the find field focused; Return finds.
    xdotool({"key", "--clearmodifiers", "ctrl+f"});
    const QString panel = waitForWindowNamed(QStringLiteral("^Find$"));
    ASSERT_FALSE(panel.isEmpty()) << "no find panel";
    QThread::msleep(500);
    xdotool({"type", "--delay", "30", "target"});
    QThread::msleep(300);
    const QImage shown = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    shown.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-find-panel.png"));
    xdotool({"key", "--clearmodifiers", "Return"});
    QThread::msleep(500);
    // The match is selected in the document: typing replaces it.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"type", "--delay", "30", "FOUND"});
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QByteArray saved = waitForFile(file, "FOUND");
    EXPECT_EQ(saved, QByteArray("first line\nsecond FOUND line\nthird line\n"));

    // Completion: "\sect" and Escape offer \section; Return takes it.
    xdotool({"key", "--clearmodifiers", "ctrl+End"});
    xdotool({"type", "--delay", "30", "\\sect"});
    xdotool({"key", "--clearmodifiers", "Escape"});
    QThread::msleep(800);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"))
        .save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-completion.png"));
    xdotool({"key", "--clearmodifiers", "Return"});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    saved = waitForFile(file, "\\section");
    EXPECT_TRUE(saved.endsWith("third line\n\\section")) << saved.constData();

    // Go to Line 1: typing lands at its start.
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    const QString sheet = waitForWindowNamed(QStringLiteral("^Go to Line$"));
    ASSERT_FALSE(sheet.isEmpty()) << "no go-to-line sheet";
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "30", "1"});
    xdotool({"key", "--clearmodifiers", "Return"});
    QThread::msleep(800);
    ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0")).save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-goto-line.png"));
    xdotool({"windowactivate", "--sync", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"type", "--delay", "30", "X"});
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    saved = waitForFile(file, "Xfirst");
    EXPECT_TRUE(saved.startsWith("Xfirst line\n")) << saved.constData();
    ASSERT_TRUE(quitEditor());
}

namespace {

// Pixels of the rectangle darker than light grey.
int darkPixels(const QImage& image, const QRect& rect)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                ++n;
    return n;
}

// Pixels of the rectangle near the colour (each component within 40).
int pixelsNear(const QImage& image, const QRect& rect, QColor colour)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

}  // namespace

TEST_F(MorvaneRun, PreferencesFromTheMenuChangeAtOnceAndComeBackAfterARestart)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    const auto openPreferences = [&] {
        xdotool({"mousemove", "35", "8", "click", "1"});  // the application menu
        QThread::msleep(700);
        xdotool({"key", "Down", "Return"});  // Preferences…
        QThread::msleep(1500);
    };
    startEditor({});
    ASSERT_FALSE(waitForWindow().isNull());
    openPreferences();
    xdotool({"mousemove", "40", "32", "click", "1"});  // "Fonts & Colours"
    QThread::msleep(800);
    QImage screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-preferences-font.png"));
    // The index with its selected row, and the comment colour's red swatch.
    EXPECT_GT(pixelsNear(screen, QRect(12, 26, 100, 12), QColor(48, 140, 198)), 300);
    EXPECT_GT(pixelsNear(screen, QRect(480, 286, 50, 20), QColor(255, 0, 0)), 150);
    const QRect colourBox(142, 212, 7, 7);  // inside the box of "Colour TeX documents"
    const int checkedMark = darkPixels(screen, colourBox);
    EXPECT_GT(checkedMark, 3);
    xdotool({"mousemove", "145", "215", "click", "1"});  // "Colour TeX documents" off
    QThread::msleep(500);
    // "Editing": a tab width typed and a box switched on.
    xdotool({"mousemove", "40", "18", "click", "1"});
    QThread::msleep(800);
    xdotool({"mousemove", "250", "102", "click", "--repeat", "3", "1"});
    xdotool({"type", "--delay", "30", "8"});
    xdotool({"key", "Tab"});
    xdotool({"mousemove", "145", "258", "click", "1"});  // "Close symbols as they are typed"
    QThread::msleep(500);
    const QImage edit = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    edit.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-preferences-edit.png"));
    EXPECT_GT(darkPixels(edit, QRect(142, 255, 7, 7)), 3);  // its check mark
    xdotool({"mousemove", "40", "32", "click", "1"});       // back to "Fonts & Colours"
    QThread::msleep(500);
    ASSERT_TRUE(quitEditor());
    const PlistValue root = readPlist([&] {
                                QFile f(prefFile());
                                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                            }())
                                .value;
    ASSERT_NE(root.dict(), nullptr);
    EXPECT_EQ(*root.dict()->dictionary_ForKey("Edit.Dialog")->string_ForKey("pref dialog panel identifier"), "font");
    EXPECT_EQ(root.dict()->dictionary_ForKey("Edit.Style")->value("tex color show").boolean(), false);
    EXPECT_EQ(root.dict()->dictionary_ForKey("Edit")->value("tab width").real().value_or(0), 8.0);
    EXPECT_EQ(root.dict()->dictionary_ForKey("Edit")->value("close symbols").boolean(), true);

    // After a restart the window opens on the same panel, with the box off; this time from
    // the keyboard (Ctrl+, in the front window).
    startEditor({});
    ASSERT_FALSE(waitForWindow().isNull());
    const QString front = xdotool({"search", "--sync", "--onlyvisible", "--name", "."}).section('\n', 0, 0);
    ASSERT_FALSE(front.isEmpty());
    xdotool({"windowfocus", "--sync", front});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+comma"});
    QThread::msleep(1500);
    screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-preferences-restart.png"));
    EXPECT_GT(pixelsNear(screen, QRect(12, 26, 100, 12), QColor(48, 140, 198)), 300);
    // The box shows no check mark now.
    EXPECT_LT(darkPixels(screen, colourBox), checkedMark);
    EXPECT_LE(darkPixels(screen, colourBox), 1);
    // And "Editing" shows the box on.
    xdotool({"mousemove", "40", "18", "click", "1"});
    QThread::msleep(800);
    screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-preferences-edit-restart.png"));
    EXPECT_GT(darkPixels(screen, QRect(142, 255, 7, 7)), 3);
    // The close symbols editor gains a row "<" closed by ">", saved.
    xdotool({"mousemove", "432", "258", "click", "1"});  // "Edit Close Symbols…"
    QThread::msleep(1200);
    xdotool({"mousemove", "50", "377", "click", "1"});  // New: the new row's first cell is edited
    QThread::msleep(500);
    xdotool({"type", "--delay", "30", "<"});
    xdotool({"key", "Tab"});
    QThread::msleep(300);
    xdotool({"type", "--delay", "30", ">"});
    xdotool({"key", "Return"});
    QThread::msleep(300);
    screen = ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0"));
    screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-close-symbols.png"));
    xdotool({"mousemove", "468", "377", "click", "1"});  // Save
    QThread::msleep(800);
    ASSERT_TRUE(quitEditor());
    const PlistValue textPrefs = readPlist([&] {
                                     QFile f(dir.filePath("config/Morvane Preferences/TextPrefs/TextPref.plist"));
                                     return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                                 }())
                                     .value;
    ASSERT_NE(textPrefs.dict(), nullptr) << "the saved text preferences";
    const PlistDict* closing = textPrefs.dict()->dictionary_ForKey("CloseSymbols");
    ASSERT_NE(closing, nullptr);
    bool found = false;
    for (const PlistValue& row : *closing->array_ForKey("list"))
        if (const PlistDict* d = row.dict())
            found = found || (d->value("key") == PlistValue(QStringLiteral("<")) &&
                              d->value("close") == PlistValue(QStringLiteral(">")));
    EXPECT_TRUE(found);
}

// The items of a toolbar band: runs of columns holding anything but the bar's own grey, split
// by a column of bare bar. Segments of one control touch and make one run.
std::vector<std::pair<int, int>> toolbarItems(const QImage& screen, int right, int top, int bottom)
{
    const int bar = qGray(screen.pixel(right - 2, bottom + 2));
    std::vector<std::pair<int, int>> runs;
    bool inRun = false;
    for (int x = 0; x < right; ++x) {
        bool marked = false;
        for (int y = top; y < bottom && !marked; ++y)
            marked = std::abs(qGray(screen.pixel(x, y)) - bar) > 12;
        if (marked && !inRun)
            runs.push_back({x, x});
        if (marked)
            runs.back().second = x;
        inRun = marked;
    }
    return runs;
}

// The right end of the first line's ink in the text area.
int firstLineRight(const QImage& screen, const QRect& text)
{
    int top = -1, bottom = -1;
    for (int y = text.top(); y <= text.bottom() && bottom < 0; ++y) {
        bool ink = false;
        for (int x = text.left(); x <= text.right() && !ink; ++x)
            ink = qGray(screen.pixel(x, y)) < 120;
        if (ink && top < 0)
            top = y;
        else if (!ink && top >= 0)
            bottom = y;
    }
    int right = -1;
    for (int y = top; y >= 0 && y < bottom; ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            if (qGray(screen.pixel(x, y)) < 120)
                right = std::max(right, x);
    return right;
}

int darkIn(const QImage& screen, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(screen.pixel(x, y)) < 120 ? 1 : 0;
    return n;
}

// A new user's first look at the document window's toolbar: its nine items, the path of the
// file, the typeset button naming platex with its menu, the view scale zooming the text, and an
// item removed in the customisation sheet still gone after a restart.
TEST_F(MorvaneRun, TheDocumentToolbarShowsItsItemsZoomsAndKeepsACustomisation)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const QString file = dir.filePath("work/paper.tex");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Some text.\n日本語の文章です。\n\\end{document}\n").toUtf8());
    }
    const auto out = [](const char* name) { return QStringLiteral(ZB_OUTPUT_DIR "/") + QLatin1String(name); };
    const auto openWindow = [&] {
        startEditor({file});
        waitForWindow();
        const QString w = xdotool({"search", "--sync", "--onlyvisible", "--name", "paper.tex"}).section('\n', 0, 0);
        xdotool({"windowfocus", "--sync", w});
        QThread::msleep(500);
        return w;
    };
    const QString window = openWindow();
    ASSERT_FALSE(window.isEmpty());
    QImage screen = screenNow();
    screen.save(out("morvane-toolbar.png"));
    // The toolbar is the band between the menu bar and the text, across the window's width.
    const int barTop = 24, barBottom = 46, windowRight = 512;
    const auto items = toolbarItems(screen, windowRight, barTop, barBottom);
    ASSERT_EQ(items.size(), 9u) << "the toolbar's items";
    // The file path: the widest item, a line of text.
    const auto path = std::max_element(items.begin(), items.end(),
                                       [](auto a, auto b) { return a.second - a.first < b.second - b.first; });
    EXPECT_EQ(path - items.begin(), 6) << "the path is the seventh item";
    EXPECT_GT(path->second - path->first, 100);
    EXPECT_GT(darkIn(screen, QRect(path->first, barTop, path->second - path->first, barBottom - barTop)), 150)
        << "no path drawn";
    // The action button, last: a word ("platex") and the arrow of its menu.
    const QRect action(items.back().first, barTop, items.back().second - items.back().first, barBottom - barTop);
    EXPECT_GT(darkIn(screen, action), 60);

    const QRect text(40, 55, 450, 500);
    const int lineBefore = firstLineRight(screen, text);
    ASSERT_GT(lineBefore, 60) << "no text";

    // The action button's arrow opens its menu, which drops below the button over the dark
    // screen beside the window.
    xdotool({"mousemove", "--window", window, QString::number(items.back().second - 8), "35", "click", "1"});
    QThread::msleep(800);
    screen = screenNow();
    screen.save(out("morvane-toolbar-action-menu.png"));
    int menuLight = 0, menuInk = 0;
    for (int y = 50; y < 400; ++y)
        for (int x = windowRight + 10; x < windowRight + 200; ++x) {
            const int g = qGray(screen.pixel(x, y));
            menuLight += g > 200 ? 1 : 0;
            menuInk += g < 100 ? 1 : 0;
        }
    EXPECT_GT(menuLight, 20000) << "the action menu did not open";
    EXPECT_GT(menuInk, 500) << "the action menu has no items";
    xdotool({"key", "Escape"});
    QThread::msleep(300);

    // View scale: 200%, the sixth item of the scale menu. The first line gets twice as long.
    xdotool({"mousemove", "--window", window, QString::number(items[1].first + 12), "35", "click", "1"});
    QThread::msleep(800);
    screenNow().save(out("morvane-toolbar-scale-menu.png"));
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    QThread::msleep(1000);
    screen = screenNow();
    screen.save(out("morvane-toolbar-zoomed.png"));
    const int lineAfter = firstLineRight(screen, text);
    EXPECT_GT(lineAfter - 37, (lineBefore - 37) * 18 / 10) << lineBefore << " " << lineAfter;
    EXPECT_LT(lineAfter - 37, (lineBefore - 37) * 22 / 10) << lineBefore << " " << lineAfter;
    // The scale is saved with the document: the window shows it edited.
    const QString zoomedName = xdotool({"getwindowname", window});
    EXPECT_TRUE(zoomedName.startsWith(QStringLiteral("paper.tex*"))) << zoomedName.toStdString();

    // Customise: the toolbar's context menu at its edge, its last item opens the sheet.
    xdotool({"mousemove", "--window", window, "1", "46", "click", "3"});
    QThread::msleep(800);
    screenNow().save(out("morvane-toolbar-context.png"));
    xdotool({"key", "Up", "Return"});
    QElapsedTimer t;
    t.start();
    QString sheet;
    while (
        (sheet = xdotool({"search", "--onlyvisible", "--name", "Customize Toolbar"}).section('\n', 0, 0)).isEmpty() &&
        t.elapsed() < 10000)
        QThread::msleep(200);
    ASSERT_FALSE(sheet.isEmpty()) << "no customisation sheet";
    QThread::msleep(500);
    screenNow().save(out("morvane-toolbar-sheet.png"));
    // "Variety Menu", the sixth row of the toolbar's list; "← Remove"; "Done".
    xdotool({"mousemove", "--window", sheet, "400", "108", "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "--window", sheet, "312", "102", "click", "1"});
    QThread::msleep(300);
    screenNow().save(out("morvane-toolbar-sheet-removed.png"));
    xdotool({"mousemove", "--window", sheet, "574", "239", "click", "1"});
    QThread::msleep(1000);
    screen = screenNow();
    screen.save(out("morvane-toolbar-customised.png"));
    const auto fewer = toolbarItems(screen, windowRight, barTop, barBottom);
    ASSERT_EQ(fewer.size(), 8u);
    // The path moved left by the variety button and the gap after it.
    EXPECT_EQ(fewer[5].first, items[5].first) << "the path takes the variety button's place";

    // The scale is one of the document's settings: quitting asks to save it; the user does not.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_EQ(send({"aevt", "quit"}), 0);
    QThread::msleep(1500);
    screenNow().save(out("morvane-toolbar-quit.png"));
    xdotool({"mousemove", "--window", window, "350", "293", "click", "1"});  // Don't Save
    ASSERT_TRUE(endedNormally());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    openWindow();
    screen = screenNow();
    screen.save(out("morvane-toolbar-restarted.png"));
    const auto again = toolbarItems(screen, windowRight, barTop, barBottom);
    EXPECT_EQ(again, fewer) << "the customised toolbar after a restart";
    ASSERT_TRUE(quitEditor());
}
