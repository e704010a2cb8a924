// Full screen in the built program under a display server with a window manager: the window
// covers the screen without bars, the arrow palette pages, the huge cursor follows the pointer
// and loses its cross at rest, and Escape gives the window back as it was.
#include "TestDaemon.h"
#include "XvfbScreen.h"
#include "AppTestSupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using ztest::Daemon;

QString tenPages()
{
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    for (int i = 1; i <= 10; ++i)
        s += QStringLiteral("\\section{第%1節}\nこれは第%1ページの本文です。日本語の発表資料。\n\\newpage\n").arg(i);
    return s + QStringLiteral("\\end{document}\n");
}

struct Geometry {
    int x = -1, y = -1, w = -1, h = -1;
    bool operator==(const Geometry&) const = default;
};

class FullScreenProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon", "openbox"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed";
        QDir().mkpath(mConfig.path() + "/fb");
        mX = std::make_unique<Daemon>(QStringLiteral("Xvfb"),
                                      QStringList{"-displayfd", "1", "-noreset", "-screen", "0", "1440x900x24",
                                                  "-fbdir", mConfig.path() + "/fb", "-nolisten", "tcp"});
        ASSERT_FALSE(mX->line().isEmpty());
        mBus = std::make_unique<Daemon>(QStringLiteral("dbus-daemon"),
                                        QStringList{"--session", "--nofork", "--print-address=1"});
        ASSERT_FALSE(mBus->line().isEmpty());
        mEnv = QProcessEnvironment::systemEnvironment();
        mEnv.insert("DISPLAY", ":" + mX->line());
        mEnv.insert("DBUS_SESSION_BUS_ADDRESS", mBus->line());
        mEnv.insert("QT_QPA_PLATFORM", "xcb");
        mEnv.insert("XDG_CONFIG_HOME", mConfig.path());
        mEnv.insert("XDG_DATA_HOME", mConfig.path() + "/data");
        mEnv.insert("XDG_RUNTIME_DIR", mConfig.path());
        QFile::setPermissions(mConfig.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Without a window manager nothing takes a window into full screen.
        mWM = std::make_unique<Daemon>(QStringLiteral("openbox"), QStringList{}, mEnv, false);
        QThread::msleep(500);
    }

    QString xdotool(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(mEnv);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString waitForWindow(const QString& title)
    {
        for (int i = 0; i < 150; ++i) {
            const QString out = xdotool({"search", "--onlyvisible", "--name", title});
            if (!out.isEmpty())
                return out.split('\n').first();
            QThread::msleep(100);
        }
        return QString();
    }

    Geometry geometry(const QString& window)
    {
        Geometry g;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
            if (line.startsWith("X="))
                g.x = line.mid(2).toInt();
            else if (line.startsWith("Y="))
                g.y = line.mid(2).toInt();
            else if (line.startsWith("WIDTH="))
                g.w = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                g.h = line.mid(7).toInt();
        }
        return g;
    }

    Geometry waitForGeometry(const QString& window, const Geometry& wanted)
    {
        Geometry g;
        for (int i = 0; i < 50; ++i) {
            g = geometry(window);
            if (g == wanted)
                break;
            QThread::msleep(100);
        }
        QThread::msleep(300);
        return g;
    }

    QImage screen() { return ztest::readXvfbScreen(mConfig.path() + "/fb/Xvfb_screen0"); }

    // The screen once it has stopped changing.
    QImage settledScreen()
    {
        QImage last = screen();
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(200);
            QImage now = screen();
            if (!now.isNull() && now == last)
                return now;
            last = now;
        }
        return last;
    }

    void keepScreenshot(const QImage& image, const QString& name)
    {
        const QString folder = QStringLiteral(ZB_OUTPUT_DIR "/galvora");
        QDir().mkpath(folder);
        image.save(folder + '/' + name + ".png");
    }

    QTemporaryDir mConfig;
    QTemporaryDir mDocs;
    std::unique_ptr<Daemon> mX;
    std::unique_ptr<Daemon> mBus;
    std::unique_ptr<Daemon> mWM;
    QProcessEnvironment mEnv;
};

// Where two shots differ: the count and the first place.
QString difference(const QImage& a, const QImage& b)
{
    int n = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (!n)
                    first = QPoint(x, y);
                ++n;
            }
    return QStringLiteral("%1 pixels from (%2, %3)").arg(n).arg(first.x()).arg(first.y());
}

int darkPixels(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 90)
                ++n;
    return n;
}

bool isRingGreen(QRgb p)
{
    return qGreen(p) > 200 && qRed(p) < 200 && qBlue(p) < 200;
}

TEST_F(FullScreenProgramTest, PresentingPagesWithTheHugeCursorAndEscapingBack)
{
    const std::optional<QString> dvi = typesetWithPlatex(mDocs.path(), "talk", tenPages());
    ASSERT_TRUE(dvi);
    QProcess program;
    program.setProcessEnvironment(mEnv);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZB_GALVORA_BIN), {*dvi});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString window = waitForWindow("talk.dvi");
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(800);
    const Geometry before = geometry(window);
    xdotool({"mousemove", "1400", "880"});
    const QImage normal = settledScreen();
    keepScreenshot(normal, "fullscreen-before");

    // Enter: the window covers the screen; no menu bar, toolbar or scroll bar is left.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "ctrl+super+f"});
    const Geometry full = waitForGeometry(window, Geometry{0, 0, 1440, 900});
    EXPECT_EQ(full, (Geometry{0, 0, 1440, 900}));
    xdotool({"mousemove", "1400", "700"});
    const QImage page1 = settledScreen();
    keepScreenshot(page1, "fullscreen-page1");
    // The top rows are the page's white, not a menu bar; the right edge has no scroll bar.
    EXPECT_EQ(darkPixels(page1, QRect(0, 0, 1440, 40)), 0);
    int grey = 0;
    for (int y = 0; y < 800; y += 4)
        if (qGray(page1.pixel(1432, y)) < 235)
            ++grey;
    EXPECT_LT(grey, 5);
    // The arrow palette at the lower left: its buttons' edges there, the page's white beside.
    EXPECT_GT(darkPixels(page1, QRect(0, 860, 230, 40)), 20);
    EXPECT_EQ(darkPixels(page1, QRect(400, 860, 400, 40)), 0);

    // Its page-down button shows the next page, page-up the first again.
    xdotool({"mousemove", "75", "881", "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "1400", "700"});
    const QImage page2 = settledScreen();
    keepScreenshot(page2, "fullscreen-page2");
    EXPECT_NE(page2.copy(0, 0, 1440, 820), page1.copy(0, 0, 1440, 820));
    xdotool({"mousemove", "45", "881", "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "1400", "700"});
    EXPECT_EQ(settledScreen().copy(0, 0, 1440, 820), page1.copy(0, 0, 1440, 820));

    // The cursor palette above the arrows; its second row turns the huge cursor on.
    xdotool({"mousemove", "157", "881", "click", "1"});
    QThread::msleep(500);
    xdotool({"mousemove", "45", "841", "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "700", "430"});
    QThread::msleep(100);
    xdotool({"mousemove", "720", "450"});
    QThread::msleep(400);
    const QImage ring = screen();
    keepScreenshot(ring, "fullscreen-hugecursor");
    // A green ring of 144 points (a tenth of the screen width) round the pointer, the cross
    // in its middle.
    EXPECT_TRUE(isRingGreen(ring.pixel(720 + 68, 450))) << Qt::hex << ring.pixel(720 + 68, 450);
    EXPECT_TRUE(isRingGreen(ring.pixel(720 - 68, 450)));
    EXPECT_TRUE(isRingGreen(ring.pixel(720, 450 - 68)));
    EXPECT_FALSE(isRingGreen(ring.pixel(720 + 40, 450)));
    EXPECT_GT(darkPixels(ring, QRect(712, 442, 17, 17)), 0);
    QThread::msleep(3000);
    const QImage rest = screen();
    keepScreenshot(rest, "fullscreen-hugecursor-rest");
    EXPECT_EQ(darkPixels(rest, QRect(712, 442, 17, 17)), 0);
    EXPECT_TRUE(isRingGreen(rest.pixel(720 + 68, 450)));
    // The palette's first row gives the arrow back: no ring.
    xdotool({"mousemove", "45", "805", "click", "1"});
    QThread::msleep(300);
    xdotool({"mousemove", "720", "450"});
    QThread::msleep(400);
    EXPECT_FALSE(isRingGreen(screen().pixel(720 + 68, 450)));

    // Escape: the window is as it was.
    xdotool({"key", "Escape"});
    const Geometry back = waitForGeometry(window, before);
    EXPECT_EQ(back, before);
    xdotool({"mousemove", "1400", "880"});
    const QImage after = settledScreen();
    keepScreenshot(after, "fullscreen-after");
    // Menu bar, toolbar and scroll bars as before, the page at the same height and scale (the
    // horizontal place is the one full screen showed: the whole width).
    // (The window manager draws no frame: the client area starts at the screen's corner.)
    const QRect bars(0, 0, before.w, 48), scroller(before.w - 13, 60, 13, before.h - 120);
    EXPECT_EQ(after.copy(bars), normal.copy(bars)) << difference(after.copy(bars), normal.copy(bars)).toStdString();
    EXPECT_EQ(after.copy(scroller), normal.copy(scroller))
        << difference(after.copy(scroller), normal.copy(scroller)).toStdString();
    auto inkRows = [&](const QImage& shot) {
        std::vector<int> rows;
        for (int y = 60; y < before.h - 40; ++y)
            if (darkPixels(shot, QRect(0, y, before.w - 30, 1)) > 0)
                rows.push_back(y);
        return rows;
    };
    EXPECT_EQ(inkRows(after), inkRows(normal));
    EXPECT_FALSE(inkRows(after).empty());

    // Quitting in full screen keeps the window as it was before it.
    xdotool({"key", "ctrl+super+f"});
    EXPECT_EQ(waitForGeometry(window, Geometry{0, 0, 1440, 900}), (Geometry{0, 0, 1440, 900}));
    xdotool({"key", "ctrl+q"});
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QProcess again;
    again.setProcessEnvironment(mEnv);
    again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    again.start(QStringLiteral(ZB_GALVORA_BIN), {});
    ASSERT_TRUE(again.waitForStarted(5000));
    const QString next = waitForWindow("talk.dvi");
    ASSERT_FALSE(next.isEmpty());
    QThread::msleep(800);
    EXPECT_EQ(geometry(next), before);
    xdotool({"windowfocus", "--sync", next});
    xdotool({"key", "ctrl+q"});
    again.waitForFinished(15000);
}

}  // namespace
