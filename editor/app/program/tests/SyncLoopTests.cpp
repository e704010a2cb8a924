// The editor and the previewer together, as a new user tries them: both built programs under
// Xvfb on a session bus of the test's own. Morvane typesets a three-page Japanese source with
// the real platex, Galvora shows it, the jump to the viewer shows the caret's line selected in
// the page, and a Ctrl-click on the last page puts the editor's selection on that page's line.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool isSelectionBlue(QRgb c)
{
    return qBlue(c) - qRed(c) > 60 && qBlue(c) > 150;
}

// The box of the selection colour within the frame.
// The box of the selection colour that the image has and the picture before did not (so the
// window's own blue, such as a toolbar's icons, is left out).
QRect selectionBox(const QImage& image, const QRect& frame, const QImage& before)
{
    QRect box;
    const QRect r = frame & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (isSelectionBlue(image.pixel(x, y)) && !isSelectionBlue(before.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The middle of the longest run of the selection colour in the row that has most of it: a
// point inside the selected text whatever else of that colour the window shows.
QPoint insideSelection(const QImage& image, const QRect& frame)
{
    const QRect r = frame & image.rect();
    int bestRow = -1, bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        int n = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            n += isSelectionBlue(image.pixel(x, y)) ? 1 : 0;
        if (n > bestCount) {
            bestCount = n;
            bestRow = y;
        }
    }
    if (bestRow < 0)
        return {};
    int runStart = -1, bestStart = -1, bestLength = 0;
    for (int x = r.left(); x <= r.right() + 1; ++x) {
        const bool blue = x <= r.right() && isSelectionBlue(image.pixel(x, bestRow));
        if (blue && runStart < 0)
            runStart = x;
        if (!blue && runStart >= 0) {
            if (x - runStart > bestLength) {
                bestLength = x - runStart;
                bestStart = runStart;
            }
            runStart = -1;
        }
    }
    return bestLength > 0 ? QPoint(bestStart + bestLength / 2, bestRow) : QPoint();
}

int inkPixels(const QImage& image, const QRect& frame)
{
    int n = 0;
    const QRect r = frame & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    return n;
}

class SyncLoop : public ztest::MorvaneProgramTest {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/dbus-daemon", "/usr/bin/xdotool", "/usr/bin/platex"})
            if (!QFileInfo::exists(QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is not installed";
        startDisplayAndBus(QStringLiteral("1280x1024x24"));
        if (HasFatalFailure())
            return;
        environment.insert("XDG_DATA_HOME", dir.filePath("data"));
        environment.insert("TEXMFHOME", dir.filePath("texmf"));
    }
    void TearDown() override
    {
        // The previewer the editor started goes with a quit event; whatever is left, with the
        // display and the bus.
        if (editor && editor->state() != QProcess::NotRunning)
            send("gVlv", {"aevt", "quit"});
        stopDisplayAndBus();
    }

    int send(const char* target, const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kBin + "/aesend", QStringList{"-t", "10", QString::fromLatin1(target)} + args);
        p.waitForFinished(15000);
        return p.exitCode();
    }
    QImage screen() { return ztest::readXvfbScreen(dir.filePath("fb/Xvfb_screen0")); }
    // The screen once it has stopped changing.
    QImage settledScreen()
    {
        QImage last = screen();
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(300);
            QImage now = screen();
            if (!now.isNull() && now == last)
                return now;
            last = now;
        }
        return last;
    }
    void ctrlClick(QPoint at)
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QThread::msleep(200);
        xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    }
    QByteArray waitForFile(const QString& path, const QByteArray& contains)
    {
        QElapsedTimer t;
        t.start();
        QByteArray saved;
        while (t.elapsed() < 15000) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly) && (saved = f.readAll()).contains(contains))
                break;
            QThread::msleep(200);
        }
        return saved;
    }
};

}  // namespace

TEST_F(SyncLoop, TypesetShowsThePagesAndTheTwoFindsMeetTheSourceLines)
{
    const QString file = dir.filePath("work/loop.tex");
    const QByteArray source = "\\documentclass{jarticle}\n"                             // 1
                              "\\begin{document}\n"                                     // 2
                              "一ページ目の本文です。吾輩は猫である。\n"                // 3
                              "\\newpage\n"                                             // 4
                              "二ページ目には特別な言葉があります。名前はまだ無い。\n"  // 5
                              "\\newpage\n"                                             // 6
                              "三ページ目の段落。どこで生れたかとんと見当がつかぬ。\n"  // 7
                              "\\end{document}\n";                                      // 8
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(source);
    }
    editor = std::make_unique<QProcess>();
    editor->setProcessEnvironment(environment);
    editor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor->start(kBin + "/Morvane", {file});
    ASSERT_TRUE(editor->waitForStarted(5000));
    const QString window = waitForWindowNamed(QStringLiteral("loop.tex"));
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(1500);

    // Typeset: platex runs with source specials, and Galvora opens the DVI.
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+t"});
    const QString viewer = waitForWindowNamed(QStringLiteral("loop.dvi"), 90000);
    if (viewer.isEmpty()) {
        settledScreen().save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-no-viewer.png"));
        QStringList names;
        for (const QString& w : xdotool({"search", "--onlyvisible", "--name", "."}).split('\n'))
            names << xdotool({"getwindowname", w});
        FAIL() << "Galvora shows no loop.dvi; the DVI "
               << (QFileInfo::exists(dir.filePath("work/loop.dvi")) ? "exists" : "is missing")
               << "; windows: " << names.join(" | ").toStdString();
    }
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("work/loop.dvi")));
    QThread::msleep(1500);
    const QRect viewerFrame = frameOf(viewer);
    const QImage first = settledScreen();
    first.save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-page1.png"));
    EXPECT_GT(inkPixels(first, viewerFrame), 300) << "the first page shows no text";

    // The two windows side by side: the previewer at the left, the editor at the right.
    xdotool({"windowmove", window, "640", "0"});
    QThread::msleep(800);

    // The caret's line of page 2 selected (Go to Line, then Shift+End), and a Ctrl-click in
    // it: the jump to the viewer.
    xdotool({"windowraise", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(500);
    xdotool({"key", "--clearmodifiers", "ctrl+l"});
    ASSERT_FALSE(waitForWindowNamed(QStringLiteral("^Go to Line$")).isEmpty());
    QThread::msleep(300);
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "30", "5"});
    xdotool({"key", "--clearmodifiers", "Return"});
    QThread::msleep(800);
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "shift+End"});
    QThread::msleep(800);
    const QRect editorFrame = frameOf(window);
    const QImage selectedInEditor = settledScreen();
    selectedInEditor.save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-editor-line.png"));
    const QPoint inLine = insideSelection(selectedInEditor, editorFrame);
    ASSERT_FALSE(inLine.isNull()) << "no selected line in the editor";
    ctrlClick(inLine);

    // Galvora comes forward with page 2 and the line's text selected over its glyphs.
    QRect found;
    QImage forward;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        QThread::msleep(500);
        forward = screen();
        found = selectionBox(forward, frameOf(viewer), first);
        if (!found.isEmpty())
            break;
    }
    forward = settledScreen();
    forward.save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-forward.png"));
    found = selectionBox(forward, frameOf(viewer), first);
    ASSERT_FALSE(found.isEmpty()) << "Galvora selected nothing";
    EXPECT_GT(found.width(), 5 * found.height()) << "the selection is no line of text";
    int glyphInk = 0;
    for (int y = found.top(); y <= found.bottom(); ++y)
        for (int x = found.left(); x <= found.right(); ++x)
            glyphInk += qGray(forward.pixel(x, y)) < 110 ? 1 : 0;
    EXPECT_GT(glyphInk, 50) << "no glyphs under the selection";
    EXPECT_NE(forward.copy(viewerFrame), first.copy(viewerFrame));

    // The last page, and a Ctrl-click on its first line of text: the editor selects in line 7.
    xdotool({"windowraise", viewer});
    xdotool({"windowfocus", "--sync", viewer});
    QThread::msleep(300);
    xdotool({"key", "End"});
    QThread::msleep(500);
    xdotool({"mousemove", QString::number(viewerFrame.center().x()), QString::number(viewerFrame.center().y())});
    xdotool({"click", "1"});
    QThread::msleep(300);
    xdotool({"key", "End"});
    // The last row of text on white paper: the last page's line (page numbers are narrower),
    // scrolled up until all of it shows.
    QPoint word;
    QImage last;
    for (int attempt = 0; attempt < 12 && word.isNull(); ++attempt) {
        last = settledScreen();
        const QRect area = viewerFrame.adjusted(0, 30, -20, -20) & last.rect();
        const auto inkOfRow = [&](int y, int* firstX) {
            int ink = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(last.pixel(x, y)) < 90) {
                    if (ink++ == 0 && firstX)
                        *firstX = x;
                }
            return ink;
        };
        for (int y = area.bottom() - 16; y >= area.top() + 30 && word.isNull(); --y) {
            int firstX = -1;
            if (inkOfRow(y, &firstX) > 20 && inkOfRow(y + 14, nullptr) < 3)
                word = QPoint(firstX + 40, y - 5);
        }
        if (word.isNull())
            xdotool({"click", "4"});  // the wheel, a few lines up
    }
    last.save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-page3.png"));
    ASSERT_FALSE(word.isNull()) << "no text on the last page";
    ctrlClick(word);
    QThread::msleep(2500);
    xdotool({"windowraise", window});
    xdotool({"windowfocus", "--sync", window});
    QThread::msleep(500);
    settledScreen().save(QStringLiteral(ZB_OUTPUT_DIR "/sync-loop-inverse.png"));
    xdotool({"type", "--delay", "30", "Q"});
    xdotool({"key", "--clearmodifiers", "ctrl+s"});
    const QByteArray saved = waitForFile(file, "Q");
    const QList<QByteArray> before = source.split('\n');
    const QList<QByteArray> after = saved.split('\n');
    ASSERT_EQ(after.size(), before.size()) << saved.constData();
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (i == 6)
            EXPECT_TRUE(after[i].contains('Q') && after[i] != before[i]) << after[i].constData();
        else
            EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
    }

    EXPECT_EQ(send("gVlv", {"aevt", "quit"}), 0);
    EXPECT_EQ(send("mRvn", {"aevt", "quit"}), 0);
    EXPECT_TRUE(editor->waitForFinished(20000));
}
