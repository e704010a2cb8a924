// The built editor under its own Xvfb display, on a private session bus, with a fresh
// preference folder: what every program test of the editor starts from.
#pragma once

#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace ztest {

class MorvaneProgramTest : public ::testing::Test {
protected:
    // Starts the display (its frame buffer in fb/) and the bus; the environment points the
    // programs at them and at the test's own folders: config/, data/ (where the Trash is) and
    // home/, so that what the programs move to the Trash stays in the test's folder. work/ is
    // for the case's own files; screenshots go to the build's test-output folder.
    void startDisplayAndBus(const QString& screen = QStringLiteral("1024x768x24"))
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath("fb"));
        QDir().mkpath(dir.filePath("config"));
        QDir().mkpath(dir.filePath("data"));
        QDir().mkpath(dir.filePath("home"));
        QDir().mkpath(dir.filePath("work"));
        QDir().mkpath(QStringLiteral(ZB_OUTPUT_DIR));
        // -noreset: the server stays as it is when the last program quits, ready for the next launch.
        xvfb.start(QStringLiteral("/usr/bin/Xvfb"), {"-displayfd", "1", "-noreset", "-screen", "0", screen, "-fbdir",
                                                     dir.filePath("fb"), "-nolisten", "tcp"});
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000)
            xvfb.waitForReadyRead(200);
        display = ":" + QString::fromLatin1(xvfb.readLine()).trimmed();
        ASSERT_GT(display.size(), 1);

        bus.start(QStringLiteral("/usr/bin/dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForStarted(5000));
        t.restart();
        while (!bus.canReadLine() && t.elapsed() < 10000)
            bus.waitForReadyRead(200);
        busAddress = QString::fromLatin1(bus.readLine()).trimmed();
        ASSERT_FALSE(busAddress.isEmpty());

        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("XDG_DATA_HOME", dir.filePath("data"));
        // The Trash of the data folder is used only for files on the home's volume.
        environment.insert("HOME", dir.filePath("home"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("XDG_RUNTIME_DIR");
        seedProfile();
    }
    // A profile whose user has already answered the start-up advice, so that no modal window
    // stands between a test and the documents it opens. freshProfile() makes a new user's.
    QString prefFile() const { return dir.filePath("config/Morvane Preferences/Morvane.pref.plist"); }
    void seedProfile()
    {
        QDir().mkpath(dir.filePath("config/Morvane Preferences"));
        QFile f(prefFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "\t<key>Each</key>\n\t<dict>\n\t\t<key>Don'tShowPrefAdvice</key>\n\t\t<true/>\n\t</dict>\n"
                "</dict>\n</plist>\n");
    }
    void freshProfile()
    {
        QDir(dir.filePath("config")).removeRecursively();
        QDir().mkpath(dir.filePath("config"));
    }
    // A window manager, as every user has: it gives the keyboard to the windows that take it
    // and puts them into full screen.
    void startWindowManager()
    {
        wm.setProcessEnvironment(environment);
        wm.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(wm.waitForStarted(5000));
        QThread::msleep(500);
    }
    // Ends the editor if it still runs, then the window manager, the bus (and what it
    // started) and the display.
    void stopDisplayAndBus()
    {
        if (editor && editor->state() != QProcess::NotRunning) {
            editor->kill();
            editor->waitForFinished(5000);
        }
        if (wm.state() != QProcess::NotRunning) {
            wm.terminate();
            wm.waitForFinished(3000);
        }
        bus.terminate();
        bus.waitForFinished(3000);
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    // The display, the bus and a window manager; without xdotool or openbox the case is skipped.
    void startDesktop()
    {
        for (const char* tool : {"xdotool", "openbox"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed";
        startDisplayAndBus();
        startWindowManager();
    }

    void SetUp() override { startDisplayAndBus(); }
    void TearDown() override { stopDisplayAndBus(); }

    void startEditor(const QStringList& files)
    {
        editor = std::make_unique<QProcess>();
        editor->setProcessEnvironment(environment);
        editor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        editor->start(QStringLiteral(ZB_BIN_DIR "/Morvane"), files);
        ASSERT_TRUE(editor->waitForStarted(5000));
    }
    // Runs xdotool on the test's display; its output.
    QString xdotool(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral("/usr/bin/xdotool"), args);
        p.waitForFinished(15000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QImage screenNow() { return readXvfbScreen(dir.filePath("fb/Xvfb_screen0")); }
    // The first visible window whose name matches the pattern; empty when none came in time.
    QString waitForWindowNamed(const QString& pattern, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        QString w;
        while ((w = xdotool({"search", "--onlyvisible", "--name", pattern}).section('\n', 0, 0)).isEmpty() &&
               t.elapsed() < ms)
            QThread::msleep(250);
        return w;
    }
    // The window's frame on the screen, as the display server reports it.
    QRect frameOf(const QString& window)
    {
        QRect frame;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window}).split('\n')) {
            const QString key = line.section('=', 0, 0), value = line.section('=', 1);
            if (key == u"X")
                frame.moveLeft(value.toInt());
            else if (key == u"Y")
                frame.moveTop(value.toInt());
            else if (key == u"WIDTH")
                frame.setWidth(value.toInt());
            else if (key == u"HEIGHT")
                frame.setHeight(value.toInt());
        }
        return frame;
    }
    // Sends an event to the running editor; the exit status of aesend.
    int send(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(QStringLiteral(ZB_BIN_DIR "/aesend"), QStringList{"-t", "10", "mRvn"} + args);
        p.waitForFinished(15000);
        return p.exitCode();
    }
    // Quits the editor with the quit event: whether it ended normally.
    bool quitEditor()
    {
        if (send({"aevt", "quit"}) != 0)
            return false;
        return editor->waitForFinished(20000) && editor->exitStatus() == QProcess::NormalExit;
    }

    QTemporaryDir dir;
    QProcess xvfb;
    QProcess bus;
    QString display;
    QString busAddress;
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> editor;
    QProcess wm;
};

}  // namespace ztest
