// The built previewer on a Wayland compositor (weston's headless backend with its software
// renderer): Qt's Wayland platform opens the DVI in a window and draws its first page, and a
// quit event ends the program cleanly.
#include "TestDaemon.h"
#include "AppTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ztest::Daemon;

QString threePages()
{
    QString s = QStringLiteral("\\documentclass{jarticle}\n\\begin{document}\n");
    for (int i = 1; i <= 3; ++i)
        s += QStringLiteral("\\section{第%1節}\nこれは第%1ページの本文です。日本語の組版を確かめる。\n\\newpage\n")
                 .arg(i);
    return s + QStringLiteral("\\end{document}\n");
}

class WaylandProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"weston", "weston-screenshooter", "dbus-daemon"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed";
        if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so")))
            GTEST_SKIP() << "Qt's Wayland platform (qt6-wayland) is needed";
        QFile::setPermissions(mRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        mEnv = QProcessEnvironment::systemEnvironment();
        mEnv.remove("DISPLAY");
        mEnv.insert("XDG_RUNTIME_DIR", mRuntime.path());
        mEnv.insert("WAYLAND_DISPLAY", "wl-galvora-test");
        mEnv.insert("XDG_CONFIG_HOME", mConfig.path());
        mEnv.insert("XDG_DATA_HOME", mConfig.path() + "/data");
        // --debug lets the screenshooter client in; the pixman renderer gives it pixels.
        mCompositor = std::make_unique<Daemon>(QStringLiteral("weston"),
                                               QStringList{"--backend=headless-backend.so", "--use-pixman",
                                                           "--width=1440", "--height=900", "--socket=wl-galvora-test",
                                                           "--debug", "--idle-time=0", "--no-config"},
                                               mEnv, false);
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(mRuntime.filePath("wl-galvora-test")) && t.elapsed() < 10000)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(mRuntime.filePath("wl-galvora-test"))) << "weston did not start";
        mBus = std::make_unique<Daemon>(QStringLiteral("dbus-daemon"),
                                        QStringList{"--session", "--nofork", "--print-address=1"}, mEnv);
        ASSERT_FALSE(mBus->line().isEmpty());
        mEnv.insert("DBUS_SESSION_BUS_ADDRESS", mBus->line());
        mEnv.insert("QT_QPA_PLATFORM", "wayland");
        // Under the leak checker the program's stacks are unwound in full: what the graphics
        // driver keeps is known by the library that loaded it (cmake/sanitize/lsan.supp).
        if (mEnv.contains("LSAN_OPTIONS"))
            mEnv.insert("LSAN_OPTIONS", mEnv.value("LSAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    }

    // The compositor's output as the screenshooter writes it.
    QImage screenshot()
    {
        QTemporaryDir shots;
        QProcess p;
        p.setProcessEnvironment(mEnv);
        p.setWorkingDirectory(shots.path());
        p.start(QStringLiteral("weston-screenshooter"), {});
        if (!p.waitForFinished(10000))
            p.kill();
        const QStringList files = QDir(shots.path()).entryList({"*.png"});
        return files.isEmpty() ? QImage() : QImage(shots.filePath(files.first()));
    }

    QTemporaryDir mRuntime;
    QTemporaryDir mConfig;
    QTemporaryDir mDocs;
    std::unique_ptr<Daemon> mCompositor;
    std::unique_ptr<Daemon> mBus;
    QProcessEnvironment mEnv;
};

TEST_F(WaylandProgramTest, OpensADVIAndDrawsItsFirstPage)
{
    const std::optional<QString> dvi = typesetWithPlatex(mDocs.path(), "paper", threePages());
    ASSERT_TRUE(dvi);
    const QImage empty = screenshot();
    ASSERT_FALSE(empty.isNull()) << "no screenshot from weston";
    EXPECT_EQ(empty.size(), QSize(1440, 900));

    QProcess program;
    program.setProcessEnvironment(mEnv);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ZB_GALVORA_BIN), {*dvi});
    ASSERT_TRUE(program.waitForStarted(5000));

    // A page's white with the section's glyphs on it, where the desktop's grey was. (The
    // headless output says it is a millimetre a pixel, so real size is a small page there.)
    auto pageShown = [](const QImage& shot, int* whiteOut, int* inkOut) {
        int white = 0, ink = 0;
        for (int y = 40; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const int g = qGray(shot.pixel(x, y));
                if (g > 245)
                    ++white;
                else if (g < 60)
                    ++ink;
            }
        *whiteOut = white;
        *inkOut = ink;
        return white > 40000 && ink > 100;
    };
    QImage shot;
    int white = 0, ink = 0;
    QElapsedTimer t;
    t.start();
    do {
        QThread::msleep(500);
        shot = screenshot();
    } while (!shot.isNull() && !pageShown(shot, &white, &ink) && t.elapsed() < 30000 &&
             program.state() == QProcess::Running);
    const QString folder = QStringLiteral(ZB_OUTPUT_DIR "/galvora");
    QDir().mkpath(folder);
    shot.save(folder + "/wayland-page.png");
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_GT(white, 40000) << "no page";
    EXPECT_GT(ink, 100) << "nothing drawn on the page";

    // A quit event over the session bus ends it cleanly.
    QProcess quit;
    quit.setProcessEnvironment(mEnv);
    quit.start(QStringLiteral(ZB_BIN_DIR "/aesend"), {"-t", "20", "gVlv", "aevt", "quit"});
    quit.waitForFinished(30000);
    EXPECT_EQ(quit.exitCode(), 0);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
