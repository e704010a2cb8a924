// The menus of the text preferences in the built editor under Xvfb, as a new user meets them:
// the Template, Macro, Conversion and Script menus from the default TextPref.plist, a template
// landing with the caret on its empty line, a macro wrapping the selected word through the key
// that the user's MenuKey list gave it (shown in the menu), and a Conversion item changing the
// sample's selection, undone again.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

class MenusRun : public ztest::MorvaneProgramTest {
protected:
    QString windowNamed(const QString& name)
    {
        QElapsedTimer t;
        t.start();
        QString w;
        while (t.elapsed() < 30000) {
            w = xdotool({"search", "--onlyvisible", "--pid", QString::number(editor->processId()), "--name", name})
                    .section('\n', 0, 0);
            if (!w.isEmpty())
                break;
            QThread::msleep(300);
        }
        return w;
    }
    // The menu titles of the window's menu bar: runs of columns with ink in the bar's band,
    // left to right, as window x ranges.
    std::vector<std::pair<int, int>> menuTitles(const QString& w)
    {
        const QRect frame = frameOf(w);
        const QImage screen = screenNow();
        std::vector<std::pair<int, int>> titles;
        int start = -1, lastInk = -100;
        for (int x = frame.left(); x < frame.right(); ++x) {
            bool ink = false;
            for (int y = frame.top() + 3; y < frame.top() + 16 && !ink; ++y)
                ink = qGray(screen.pixel(x, y)) < 110;
            if (ink) {
                if (x - lastInk > 7) {
                    if (start >= 0)
                        titles.push_back({start - frame.left(), lastInk - frame.left()});
                    start = x;
                }
                lastInk = x;
            }
        }
        if (start >= 0)
            titles.push_back({start - frame.left(), lastInk - frame.left()});
        return titles;
    }
    // Opens the menu bar's menu at the index (Morvane 0, File 1, ... Template 6, Macro 7,
    // Conversion 8, Script 9); the screen with the menu open, saved under the name.
    QImage openMenu(const QString& w, size_t index, const QString& shot)
    {
        const std::vector<std::pair<int, int>> titles = menuTitles(w);
        EXPECT_GT(titles.size(), index) << "menu bar titles found: " << titles.size();
        if (titles.size() <= index)
            return {};
        const int x = (titles[index].first + titles[index].second) / 2;
        xdotool({"mousemove", "--window", w, QString::number(x), "9"});
        xdotool({"click", "1"});
        QThread::msleep(700);
        const QImage screen = screenNow();
        screen.save(QStringLiteral(ZB_OUTPUT_DIR "/") + shot);
        return screen;
    }
    // Rows of a popup that hold text: rows with dark pixels below the menu bar and left of the
    // menu's title, in a column band the width of a menu.
    int textRowsBelow(const QImage& screen, const QString& w, size_t index)
    {
        const QRect frame = frameOf(w);
        const std::vector<std::pair<int, int>> titles = menuTitles(w);
        if (titles.size() <= index)
            return 0;
        const int left = frame.left() + titles[index].first - 4;
        int rows = 0;
        bool inRow = false;
        for (int y = frame.top() + 24; y < std::min(screen.height(), frame.top() + 500); ++y) {
            bool ink = false;
            for (int x = left + 10; x < std::min(screen.width(), left + 160) && !ink; ++x)
                ink = qGray(screen.pixel(x, y)) < 90;
            if (ink && !inRow)
                ++rows;
            inRow = ink;
        }
        return rows;
    }
    QByteArray waitForFileContaining(const QString& path, const QByteArray& text)
    {
        QElapsedTimer t;
        t.start();
        QByteArray bytes;
        while (t.elapsed() < 10000) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && (bytes = f.readAll()).contains(text))
                break;
            QThread::msleep(200);
        }
        return bytes;
    }
};

}  // namespace

TEST_F(MenusRun, ANewUsersTemplateMacroConversionAndScriptMenus)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    // The user gave Emphasis of the Macro menu the key Ctrl+Alt+E ("E-O": Command and Option).
    QDir().mkpath(dir.filePath("config/Morvane Preferences/TextPrefs"));
    {
        QFile f(dir.filePath("config/Morvane Preferences/TextPrefs/TextPref.plist"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>MenuKey</key><dict><key>list</key><array>"
                "<dict><key>title</key><string>Macro : Emphasis</string><key>menukey</key><string>E-O</string></dict>"
                "</array></dict></dict></plist>\n");
    }
    const QString paper = dir.filePath("work/paper.tex");
    {
        QFile f(paper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    startEditor({paper});
    const QString window = windowNamed(QStringLiteral("paper.tex"));
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowsize", "--sync", window, "900", "640"});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(1500);

    // The four menus, each with its entries of the default text preferences below its own items.
    const QImage plain = screenNow();
    const struct {
        size_t index;
        const char* shot;
        int rows;
    } menus[] = {{6, "morvane-template-menu.png", 5},
                 {7, "morvane-macro-menu.png", 5},
                 {8, "morvane-conversion-menu.png", 6},
                 {9, "morvane-script-menu.png", 6}};
    for (const auto& m : menus) {
        const QImage open = openMenu(window, m.index, QString::fromLatin1(m.shot));
        ASSERT_FALSE(open.isNull());
        EXPECT_NE(open, plain) << m.shot;
        EXPECT_GE(textRowsBelow(open, window, m.index), m.rows) << m.shot;
        xdotool({"key", "Escape"});
        QThread::msleep(300);
    }

    // Template > pLaTeX document: the caret lands on the document's empty line.
    openMenu(window, 6, QStringLiteral("morvane-template-open.png"));
    xdotool({"key", "Down", "Down", "Return"});
    QThread::msleep(500);
    xdotool({"type", "--delay", "30", "Cat"});
    // The word selected, the user's key for Emphasis wraps it.
    xdotool({"key", "--clearmodifiers", "shift+Left", "shift+Left", "shift+Left"});
    xdotool({"key", "--clearmodifiers", "ctrl+alt+e"});
    QThread::msleep(500);
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-macro-applied.png"));
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    const QByteArray saved = waitForFileContaining(paper, "Cat");
    EXPECT_TRUE(saved.startsWith("\\documentclass[a4paper,11pt]{jsarticle}\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("\\begin{document}\n\\emph{Cat}\n\\end{document}\n")) << saved.constData();

    // The Macro menu shows the key beside Emphasis: the one row with ink right of the titles.
    const QImage macro = openMenu(window, 7, QStringLiteral("morvane-macro-key.png"));
    xdotool({"key", "Escape"});
    QThread::msleep(300);
    ASSERT_FALSE(macro.isNull());
    const QRect frame = frameOf(window);
    const int left = frame.left() + menuTitles(window)[7].first;
    int keyRows = 0;
    bool inRow = false;
    for (int y = frame.top() + 24; y < frame.top() + 140; ++y) {
        bool ink = false;
        for (int x = left + 140; x < left + 225 && !ink; ++x)
            ink = qGray(macro.pixel(x, y)) < 120;
        if (ink && !inRow)
            ++keyRows;
        inRow = ink;
    }
    EXPECT_EQ(keyRows, 1) << "the shortcut beside Emphasis";

    // The contextual menu: the view's own items, then the ContextEditMenu list's copies
    // (Shift Right, Shift Left, the Macro and Conversion menus), the same when it opens again.
    const auto contextRows = [&](const QString& shot) {
        xdotool({"mousemove", "--window", window, "400", "300"});
        xdotool({"click", "3"});
        QThread::msleep(700);
        const QImage context = screenNow();
        context.save(QStringLiteral(ZB_OUTPUT_DIR "/") + shot);
        int rows = 0;
        bool inMenuRow = false;
        for (int y = frame.top() + 300; y < std::min(context.height(), frame.top() + 700); ++y) {
            bool ink = false;
            for (int x = frame.left() + 420; x < frame.left() + 560 && !ink; ++x)
                ink = qGray(context.pixel(x, y)) < 170;
            if (ink && !inMenuRow)
                ++rows;
            inMenuRow = ink;
        }
        xdotool({"key", "Escape"});
        QThread::msleep(300);
        return rows;
    };
    const int first = contextRows(QStringLiteral("morvane-context-menu.png"));
    EXPECT_GE(first, 11) << "the standard items and the copies";
    EXPECT_EQ(contextRows(QStringLiteral("morvane-context-menu-again.png")), first) << "no more when it opens again";
}

TEST_F(MenusRun, AConversionItemChangesTheSelectionAndUndoRestoresIt)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xdotool")))
        GTEST_SKIP() << "xdotool is not installed";
    const QString sample = dir.filePath("work/sample.tex");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_SOURCE_DIR "/samples/sample.tex"), sample));
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner);
    QFile original(sample);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    ASSERT_TRUE(before.contains("。"));
    startEditor({sample});
    const QString window = windowNamed(QStringLiteral("sample.tex"));
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowsize", "--sync", window, "900", "640"});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(1500);
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    // Conversion > "Japanese commas to full-width commas" (after the menu's five own items).
    openMenu(window, 8, QStringLiteral("morvane-conversion-open.png"));
    xdotool({"key", "Down", "Down", "Down", "Down", "Down", "Return"});
    QThread::msleep(1500);
    const QImage converted = screenNow();
    converted.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-conversion-applied.png"));
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QByteArray after = waitForFileContaining(sample, "．");
    QByteArray expected = before;
    expected.replace("、", "，").replace("。", "．");
    EXPECT_EQ(after, expected);
    // One undo puts the sample back.
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    QThread::msleep(500);
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        QFile f(sample);
        if (f.open(QIODevice::ReadOnly) && (after = f.readAll()) == before)
            break;
        QThread::msleep(200);
    }
    EXPECT_EQ(after, before);
    screenNow().save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-conversion-undone.png"));
}
