// The small text program started where no session bus can be reached (its address points
// nowhere), under X (Xvfb): this process is the program, launched with a file of its command
// line. It runs on its own, opens its file itself and says once that scripting is off.
#include "../AppTestSupport.h"
#include "../textdoc/TextDocApp.h"

#include "ZApplication.h"
#include "ZMainMenu.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace apptest;

namespace {

QTemporaryDir* gDir = nullptr;
ZApplication* gApp = nullptr;
QByteArray gLaunchErrors;  // what the launch wrote on standard error

QString file(const char* name)
{
    return gDir->filePath(QString::fromLatin1(name));
}

TextDocument* documentOf(const QString& path)
{
    return dynamic_cast<TextDocument*>(controller()->documentForURL(QUrl::fromLocalFile(path)));
}

}  // namespace

TEST(TextDocWithoutBus, RunsOnItsOwnWithItsFileAndSaysScriptingIsOff)
{
    EXPECT_FALSE(gApp->hasEventLink());
    ASSERT_EQ(controller()->documents().size(), 1u);
    TextDocument* doc = documentOf(file("alone.txt"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->windowForSheet()->isVisible());
    EXPECT_EQ(doc->editor->toPlainText(), QStringLiteral("バスのない起動\n"));
    // One line, naming the program and why.
    EXPECT_TRUE(gLaunchErrors.startsWith("TextDoc: scripting is off: no session bus")) << gLaunchErrors.toStdString();
    EXPECT_EQ(gLaunchErrors.count('\n'), 1) << gLaunchErrors.toStdString();
    EXPECT_FALSE(gLaunchErrors.contains("cannot be reached")) << gLaunchErrors.toStdString();
}

TEST(TextDocWithoutBus, QuitFromItsMenuEndsIt)
{
    bool terminated = false;
    QObject::connect(gApp, &ZApplication::willTerminate, [&] { terminated = true; });
    QAction* quit = findMainMenuItemWithAction(gApp->mainMenu(), QStringLiteral("terminate:"));
    ASSERT_TRUE(quit);
    ASSERT_TRUE(quit->isEnabled());
    quit->trigger();
    ASSERT_TRUE(waitFor([&] { return terminated; }));
    waitFor([] { return controller()->documents().empty(); });
    EXPECT_TRUE(controller()->documents().empty());
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    // A bus address where nothing listens (unset, the bus library could start a bus of its own).
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.filePath(QStringLiteral("no-bus"))).toUtf8());
    writeFile(file("alone.txt"), QStringLiteral("バスのない起動\n").toUtf8());
    QByteArray a0 = QByteArray(argv[0]), a1 = file("alone.txt").toUtf8();
    char* qargv[] = {a0.data(), a1.data(), nullptr};
    int qargc = 2;
    ZApplication app(qargc, qargv, QStringLiteral("TextDoc"), kTextDocSignature);
    gApp = &app;

    // The launch's standard error goes into a file for the test to read.
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    std::FILE* caught = std::tmpfile();
    ::dup2(::fileno(caught), 2);
    const int code = textDocLaunch(app);
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    std::rewind(caught);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, caught)) > 0)
        gLaunchErrors.append(buf, qsizetype(n));
    std::fclose(caught);
    // Qt's own warnings of the platform are not the program's.
    QByteArrayList lines = gLaunchErrors.split('\n');
    gLaunchErrors.clear();
    for (const QByteArray& l : lines)
        if (l.startsWith("TextDoc:") || l.contains("cannot be reached"))
            gLaunchErrors += l + '\n';

    if (code >= 0) {
        std::fprintf(stderr, "the program ended at its launch (%d): %s\n", code, gLaunchErrors.constData());
        return 1;
    }
    return RUN_ALL_TESTS();
}
