// A script button as a new user makes and uses it in the built editor under Xvfb: made from a
// perl script, set floating from its tool menu and moved; a file dragged from another program
// onto its drop zone runs the script into the output window; after quit and launch the button
// is back at its place, floating.
#include "MorvaneProgramTest.h"
#include "RunTestPaths.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Drives the built editor from outside and judges it by what other programs can see. Menu commands
// and quit go through `send`, mouse and keys through xdotool, and the results are read from window
// names and frames, window-manager state, screen pixels and files on disk. The single test is one
// long chain: the window ids, the frame and the growing script log of one step feed the next.
// Helpers therefore poll or pause after an action, since the editor, the window manager and the
// script work in processes of their own.
class ScriptButtonRun : public ztest::MorvaneProgramTest {
protected:
    // Returns aesend's exit code, with 0 for an answered command, or -1 if the process did not
    // finish in time. The process gets ten seconds more than the limit passed with -t, so aesend
    // can report its own timeout before it is killed.
    int send(const QStringList& args, int seconds = 20)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(kBin + "/aesend", QStringList{"-r", "-t", QString::number(seconds), "mRvn"} + args);
        if (!p.waitForFinished((seconds + 10) * 1000)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        return p.exitCode();
    }
    // Asks for a property until one request succeeds. The 30 seconds are checked only between
    // tries, so a slow last try can run past them.
    bool waitForEventLink()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (send({"core", "getd", "----=prop:sTeX"}, 3) == 0)
                return true;
            QThread::msleep(300);
        }
        return false;
    }
    // Judges by the state atom on the window itself, not by what the editor reports. No output
    // from xprop reads as not floating.
    bool floats(const QString& window)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xprop"), {"-id", window, "_NET_WM_STATE"});
        p.waitForFinished(10000);
        return QString::fromLatin1(p.readAllStandardOutput()).contains(QLatin1String("_NET_WM_STATE_ABOVE"));
    }
    // The pause lets pending painting reach the screen first. The returned image is the one saved,
    // so a failed pixel check can be compared with its picture.
    QImage keepScreen(const char* name)
    {
        QThread::msleep(600);
        const QImage screen = screenNow();
        screen.save(QStringLiteral(ZB_OUTPUT_DIR "/morvane-script-button-%1.png").arg(QLatin1String(name)));
        return screen;
    }
    // Pixels of the area much darker than a light window background: text and frames.
    static int inkIn(const QImage& image, const QRect& area)
    {
        int ink = 0;
        // Clipping keeps pixel() inside the image when a window hangs over the screen edge; an
        // area wholly outside counts 0.
        const QRect r = area.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) < 110)
                    ++ink;
        return ink;
    }
    // Counts strongly green pixels: (0, 200, 0) counts, while white fails on its red and blue
    // parts.
    static int greenIn(const QImage& image, const QRect& area)
    {
        int n = 0;
        const QRect r = area.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qGreen(c) > 140 && qRed(c) < 80 && qBlue(c) < 100)
                    ++n;
            }
        return n;
    }
    // A file that cannot be opened reads as empty, so polling may start before the script has
    // created it.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool waitForFileContaining(const QString& path, const QByteArray& bytes, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!read(path).contains(bytes) && t.elapsed() < ms)
            QThread::msleep(200);
        // Reads once more after the loop, so bytes that arrive just at the deadline still count.
        return read(path).contains(bytes);
    }
    void moveMouse(const QPoint& p)
    {
        xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        // Spaces the moves out, so that a drag is seen as a series of motions and not as one jump.
        QThread::msleep(100);
    }
};

TEST_F(ScriptButtonRun, AFloatingButtonRunsADroppedFileAndComesBackAfterRelaunch)
{
    const QString work = dir.filePath("work");
    const QString ran = work + "/ran.log";
    const QString script = work + "/show.pl";
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script appends one line per argument. The log thus keeps earlier runs, and a name
        // split into several arguments would show as extra lines.
        f.write(QStringLiteral("#!/usr/bin/perl\n"
                               "use utf8;\n"
                               "open(my $log, '>>', '%1') or die;\n"
                               "for (@ARGV) { print \"受け取り: $_\\n\"; print $log \"$_\\n\"; }\n")
                    .arg(ran)
                    .toUtf8());
    }
    // The blank and the semicolon would break this name apart if it reached a shell unquoted.
    const QString dropped = work + "/日本語 a;b.tex";
    {
        QFile f(dropped);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\\documentclass{jarticle}\n");
    }

    startEditor({script});
    ASSERT_FALSE(waitForWindowNamed(QStringLiteral("show\\.pl")).isEmpty());
    ASSERT_TRUE(waitForEventLink());
    // Script > Make Script Button.
    ASSERT_EQ(send({"zLvn", "DoMn", "path=utf8:Script : Make Script Button"}), 0);
    // The anchors keep the script's own window, show.pl, from matching.
    QString button = waitForWindowNamed(QStringLiteral("^show$"));
    ASSERT_FALSE(button.isEmpty()) << "no script button";
    QRect frame = frameOf(button);
    ASSERT_GT(frame.width(), 60);
    EXPECT_FALSE(floats(button));
    keepScreen("1-made");

    // The tool button's menu: Float Above Other Windows.
    moveMouse(frame.topLeft() + QPoint(frame.width() - 14, 14));
    xdotool({"click", "1"});
    QThread::msleep(500);
    keepScreen("2-tool-menu");
    xdotool({"key", "f"});
    QThread::msleep(500);
    // Looked up again, so the later steps use the id of the window that is there after the change.
    button = waitForWindowNamed(QStringLiteral("^show$"));
    ASSERT_FALSE(button.isEmpty());
    EXPECT_TRUE(floats(button)) << "floating";

    // Moved where the user wants it.
    xdotool({"windowmove", "--sync", button, "520", "360"});
    QThread::msleep(400);
    // Measured after the move: this frame places the drop and is what the relaunched button must
    // match.
    frame = frameOf(button);
    EXPECT_EQ(frame.topLeft(), QPoint(520, 360));
    const QImage moved = keepScreen("3-floating-moved");
    EXPECT_GT(inkIn(moved, frame), 40) << "the button shows at its new place";

    // A file dragged from another program onto the drop zone runs the script.
    QProcess source;
    source.setProcessEnvironment(environment);
    source.start(QStringLiteral(ZB_DRAG_SOURCE), {"40", "560", "160", "100", dropped});
    ASSERT_TRUE(source.waitForStarted(5000));
    // Waits for the first output but leaves it unread, so the later readAll() returns "ready"
    // together with the drag's result.
    ASSERT_TRUE(source.waitForReadyRead(10000));
    ASSERT_FALSE(waitForWindowNamed(QStringLiteral("Drag Source")).isEmpty());
    QThread::msleep(300);
    // The centre of the source window: 40 + 160 / 2 = 120 and 560 + 100 / 2 = 610.
    const QPoint from(120, 610);
    const QPoint to = frame.topLeft() + QPoint(frame.width() / 4, frame.height() / 2);
    moveMouse(from);
    xdotool({"mousedown", "1"});
    QThread::msleep(150);
    // Twelve even steps; the last one, i = 12, lands exactly on the target.
    for (int i = 1; i <= 12; ++i)
        moveMouse(from + (to - from) * i / 12);
    // Two more motions over the target, so it sees the pointer move there before the button is
    // released.
    moveMouse(to + QPoint(2, 2));
    moveMouse(to);
    const QImage hovering = keepScreen("4-drop-hover");
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(source.waitForReadyRead(10000));
    EXPECT_EQ(QString::fromLatin1(source.readAll()).trimmed(), QStringLiteral("ready\ndragged copy"));
    ASSERT_TRUE(waitForFileContaining(ran, dropped.toUtf8())) << read(ran).constData();
    EXPECT_EQ(QString::fromUtf8(read(ran)).toStdString(), (dropped + "\n").toStdString())
        << "one argument, the name unchanged";
    const QString output = waitForWindowNamed(QStringLiteral("Script Output"));
    ASSERT_FALSE(output.isEmpty()) << "the output window shows";
    xdotool({"windowraise", output});
    const QRect outFrame = frameOf(output);
    const QImage ranScreen = keepScreen("5-output");
    EXPECT_GT(inkIn(ranScreen, outFrame), 150) << "the script's output is in the window";

    // The script's drop panel: a file and a text dragged onto it become rows, Run hands them
    // over in that order, and without counted runs the panel closes after the run.
    ASSERT_EQ(send({"zLvn", "DoMn", "path=utf8:Script : Open Drop Panel…"}), 0);
    const QString panel = waitForWindowNamed(QStringLiteral("Drop Arguments"));
    ASSERT_FALSE(panel.isEmpty()) << "no drop panel";
    xdotool({"windowmove", "--sync", panel, "200", "120"});
    QThread::msleep(400);
    const QRect panelFrame = frameOf(panel);
    // The next drag source takes the same place on the screen, so the first one has to be gone.
    source.kill();
    source.waitForFinished(3000);
    QProcess textSource;
    textSource.setProcessEnvironment(environment);
    textSource.start(QStringLiteral(ZB_DRAG_SOURCE),
                     {"40", "560", "160", "100", "--text=引数の文 $(touch z)", dropped});
    ASSERT_TRUE(textSource.waitForStarted(5000));
    ASSERT_TRUE(textSource.waitForReadyRead(10000));
    QThread::msleep(300);
    // Half across and a third down the panel, where the rows are expected.
    const QPoint onTable = panelFrame.topLeft() + QPoint(panelFrame.width() / 2, panelFrame.height() / 3);
    moveMouse(from);
    xdotool({"mousedown", "1"});
    QThread::msleep(150);
    for (int i = 1; i <= 12; ++i)
        moveMouse(from + (onTable - from) * i / 12);
    moveMouse(onTable + QPoint(2, 2));
    moveMouse(onTable);
    QThread::msleep(300);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(textSource.waitForReadyRead(10000));
    EXPECT_TRUE(QString::fromLatin1(textSource.readAll()).contains("dragged copy"));
    const QImage rows = keepScreen("5b-drop-panel");
    // Leaves out the top 40 pixels of the panel, so that its title does not count as rows.
    EXPECT_GT(inkIn(rows, QRect(panelFrame.left(), panelFrame.top() + 40, panelFrame.width(), panelFrame.height() / 3)),
              200)
        << "the rows show";
    // Run, the panel's default button, bottom right.
    moveMouse(panelFrame.bottomRight() - QPoint(45, 22));
    xdotool({"click", "1"});
    // The dropped name is already in the log from the first run, so the wait looks for text that
    // only the panel's run adds.
    ASSERT_TRUE(waitForFileContaining(ran, "/UnixScript")) << read(ran).constData();
    const QStringList lines = QString::fromUtf8(read(ran)).split(u'\n', Qt::SkipEmptyParts);
    // One line from the drop on the button plus two from the panel: lines[1] is the file again and
    // the last line stands for the dragged text.
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[1], dropped);
    EXPECT_FALSE(QFileInfo::exists(work + "/z")) << "no shell saw the text";
    QElapsedTimer closing;
    closing.start();
    // Searches directly, because waitForWindowNamed waits for a window to appear and here it has
    // to vanish.
    while (!xdotool({"search", "--onlyvisible", "--name", "Drop Arguments"}).isEmpty() && closing.elapsed() < 10000)
        QThread::msleep(200);
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "Drop Arguments"}).isEmpty()) << "the panel closed";
    textSource.kill();
    textSource.waitForFinished(3000);

    // Quit and launch again: the button is back at its place, floating.
    ASSERT_EQ(send({"aevt", "quit"}), 0);
    // The preferences are read only after the process has ended, when it can no longer write them.
    ASSERT_TRUE(editor->waitForFinished(20000));
    const QByteArray caches = read(dir.filePath("config/Morvane Preferences/Caches.plist"));
    EXPECT_TRUE(caches.contains("LastScriptButtons")) << caches.constData();
    // Checks the stored origin only; the size is covered by comparing frames after the relaunch.
    EXPECT_TRUE(caches.contains("{{520, 360}, {")) << caches.constData();
    // Started without the script, so the button can only come from what the first session stored.
    startEditor({});
    button = waitForWindowNamed(QStringLiteral("^show$"));
    ASSERT_FALSE(button.isEmpty()) << "the button came back";
    QThread::msleep(500);
    const QRect back = frameOf(button);
    // Compares position and size together.
    EXPECT_EQ(back, frame);
    EXPECT_TRUE(floats(button));
    const QImage again = keepScreen("6-relaunched");
    EXPECT_GT(inkIn(again, back), 40);
    EXPECT_EQ(greenIn(again, back), 0);
    (void)hovering;
    ASSERT_EQ(send({"aevt", "quit"}), 0);
    editor->waitForFinished(20000);
}

}  // namespace
