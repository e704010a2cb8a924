// The built Nodewell under Xvfb on a private session bus with fresh user defaults: this
// program is the scripting client (it attaches to documents and hears their reports), feeds
// files the program must refuse, and walks through a first session with real X input
// (xdotool), looking at the screen through the server's frame buffer.
#include "AEBus.h"
#include "AEDesc.h"
#include "PlistCodec.h"
#include "TestApp.h"
#include "TestFiles.h"
#include "XvfbScreen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral(ZB_BIN_DIR);
const QString kOutput = QStringLiteral(ZB_OUTPUT_DIR);

struct World {
    QTemporaryDir dir;
    QProcess xvfb;
    QProcess bus;
    QString display;
    QString busAddress;
    QProcessEnvironment env;
};
World* gWorld = nullptr;

QString readLineOf(QProcess& p)
{
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine() && t.elapsed() < 10000)
        p.waitForReadyRead(200);
    return QString::fromLatin1(p.readLine()).trimmed();
}

// The screen of the Xvfb: the XWD dump it keeps current in its frame-buffer folder.
QImage screen()
{
    return ztest::readXvfbScreen(gWorld->dir.filePath("fb/Xvfb_screen0"));
}

void saveScreen(const QImage& image, const char* name)
{
    QDir().mkpath(kOutput);
    image.save(kOutput + QStringLiteral("/nodewell-%1.png").arg(QString::fromLatin1(name)));
}

// Runs a helper (xdotool, python3) on the test display to its end; its output.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(gWorld->env);
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString xdo(const QStringList& args)
{
    return run(QStringLiteral("xdotool"), args);
}

class Nodewell {
public:
    explicit Nodewell(const QStringList& files, const QString& tmp = QString())
    {
        QProcessEnvironment env = gWorld->env;
        if (!tmp.isEmpty())
            env.insert("TMPDIR", tmp);
        process.setProcessEnvironment(env);
        process.start(kBin + "/Nodewell", files);
        started = process.waitForStarted(5000);
    }
    ~Nodewell()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
    // Waits (serving this program's events) until the log holds the text.
    bool logContains(const QString& text, int ms = 30000)
    {
        return ztest::waitUntil(
            [&] {
                log += QString::fromUtf8(process.readAllStandardError());
                return log.contains(text);
            },
            ms);
    }
    bool onBus()
    {
        return ztest::waitUntil(
            [] {
                for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms())
                    if (p.signature == fourCC("nWel"))
                        return true;
                return false;
            },
            30000);
    }
    QProcess process;
    QString log;
    bool started = false;
};

// What this client heard: the report texts of 'core'/'setd' on its property 'nwRv'.
QStringList gReports;

OSErr sendRequest(const QString& xml)
{
    AEDesc event = AEDesc::event(fourCC("core"), fourCC("setd"), AEDesc::fromCode(aetype::Signature, fourCC("nWel")));
    event.putParam(aekey::DirectObject, AEDesc::propertySpecifier(fourCC("nwRq")));
    event.putParam(fourCC("data"), AEDesc::fromUnicodeText(xml));
    AEDesc reply;
    QString why;
    const OSErr err = ZAEBus::shared().send(event, &reply, aesendmode::WaitReply, 20000, &why);
    return err != 0 ? err : aeReplyError(reply);
}

QString request(const QString& event, const QString& path, const QString& extra = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>event</key><string>%1</string><key>plistPath</key><string>%2</string>%3</dict></plist>")
        .arg(event, path.toHtmlEscaped(), extra);
}

QString report(const QString& event, const QString& path)
{
    return event + u'|' + path;
}

QString writeWithPlistlib(const QString& path, const char* pythonValue, const char* fmt = "FMT_XML")
{
    int code = 0;
    run(QStringLiteral("python3"),
        {"-c",
         QStringLiteral(
             "import plistlib, datetime, sys\nv = %1\nplistlib.dump(v, open(sys.argv[1], 'wb'), fmt=plistlib.%2)")
             .arg(QString::fromLatin1(pythonValue), QString::fromLatin1(fmt)),
         path},
        &code);
    EXPECT_EQ(code, 0);
    return path;
}

}  // namespace

TEST(NodewellRun, AScriptingClientAttachesAndHearsOfSavesAndTheClose)
{
    ztest::TempTree tree;
    const QString path = writeWithPlistlib(tree.path("client.plist"), "{'name': 'value', 'count': 3}");
    const QString link = tree.path("link.plist");
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    const QString second = writeWithPlistlib(tree.path("second.plist"), "{'a': [1, 2.5, True]}");
    const QByteArray before = ztest::readFile(second);
    Nodewell app({path, second});
    ASSERT_TRUE(app.started);
    ASSERT_TRUE(app.onBus());
    gReports.clear();

    // Attach, locked, with a title of the client's.
    ASSERT_EQ(
        sendRequest(request("odoc", path, "<key>locked</key><true/><key>title</key><string>Client Title</string>")), 0);
    EXPECT_TRUE(app.logContains("Success setNodewellRequest."));
    EXPECT_FALSE(xdo({"search", "--sync", "--name", "Client Title"}).isEmpty());
    // A path through a link is not the document's path.
    ASSERT_EQ(sendRequest(request("odoc", link)), 0);
    EXPECT_TRUE(app.logContains(QStringLiteral("Failed request. File not found: \"%1\".").arg(link)));
    // An event of another name changes nothing.
    ASSERT_EQ(sendRequest(request("open", path)), 0);
    EXPECT_TRUE(app.logContains("Failed request. Request must be string of dictionary"));
    ASSERT_EQ(sendRequest(QStringLiteral("not a plist <")), 0);
    EXPECT_TRUE(app.logContains("Failed setNodewellRequest."));

    // The saves go to the second, unlocked document.
    app.log.clear();
    ASSERT_EQ(sendRequest(request("odoc", second)), 0);
    ASSERT_TRUE(app.logContains("Success setNodewellRequest."));

    ASSERT_EQ(sendRequest(request("save", second)), 0);
    ASSERT_TRUE(ztest::waitUntil([] { return !gReports.isEmpty(); }, 30000));
    EXPECT_EQ(gReports, QStringList{report("save", second)});
    EXPECT_TRUE(readPlist(ztest::readFile(second)).value == readPlist(before).value);

    // A save that cannot write sends nothing; the next report is the close. Root writes into
    // a read-only folder anyway, so this part needs an ordinary user.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(tree.root()).constData(), 0555), 0);
        ASSERT_EQ(sendRequest(request("save", second)), 0);
        EXPECT_TRUE(app.logContains("Success setNodewellRequest.", 5000));
        ::chmod(QFile::encodeName(tree.root()).constData(), 0755);
    }
    gReports.clear();
    ASSERT_EQ(sendRequest(request("clos", second)), 0);
    ASSERT_TRUE(ztest::waitUntil([] { return !gReports.isEmpty(); }, 30000));
    EXPECT_EQ(gReports, QStringList{report("clos", second)});

    // The locked document refuses the save command: no report, and closing sends one.
    gReports.clear();
    ASSERT_EQ(sendRequest(request("save", path)), 0)
        << (app.log + QString::fromUtf8(app.process.readAllStandardError())).toStdString() << " state "
        << int(app.process.state()) << " exit " << app.process.exitCode();
    ASSERT_EQ(sendRequest(request("clos", path)), 0) << app.log.toStdString();
    ASSERT_TRUE(ztest::waitUntil([] { return !gReports.isEmpty(); }, 30000));
    EXPECT_EQ(gReports, QStringList{report("clos", path)});
}

TEST(NodewellRun, FilesItCannotReadAreRefusedWithTheCodecsText)
{
    ztest::TempTree tree;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    auto makeBinary = [](const QByteArray& objects, quint64 count, quint64 top, quint64 tableOffset, int offsetSize) {
        QByteArray b = "bplist00" + objects;
        QByteArray trailer(32, '\0');
        trailer[6] = char(offsetSize);
        trailer[7] = 1;
        for (int i = 0; i < 8; ++i) {
            trailer[8 + i] = char(count >> (56 - 8 * i));
            trailer[16 + i] = char(top >> (56 - 8 * i));
            trailer[24 + i] = char(tableOffset >> (56 - 8 * i));
        }
        return b + trailer;
    };
    // An array (one element: object 0, itself) at offset 8, its offset table after it.
    const QByteArray selfArray = makeBinary(QByteArray("\xA1\x00", 2) + QByteArray("\x08", 1), 1, 0, 10, 1);
    const QByteArray pastEnd = makeBinary(QByteArray("\xA1\x01\x10\x07", 4) + QByteArray("\x08\xF0", 2), 2, 0, 12, 1);
    const QByteArray manyObjects = makeBinary(QByteArray("\x10\x07\x08", 3), quint64(1) << 32, 0, 10, 1);
    QByteArray deepBinary;
    {
        int code = 0;
        const QString out = tree.path("deep600.bin");
        run("python3",
            {"-c",
             "import plistlib, sys\nv = []\nfor i in range(599): v = [v]\n"
             "plistlib.dump(v, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)",
             out},
            &code);
        deepBinary = ztest::readFile(out);
        QFile::remove(out);
    }
    const QByteArray valid = ztest::readFile(writeWithPlistlib(tree.path("ok.bin"), "{'a': 1}", "FMT_BINARY"));
    QFile::remove(tree.path("ok.bin"));
    const QByteArray bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><plist version=\"1.0\"><string>&c;&c;&c;</string></plist>";
    const Case cases[] = {
        // clang-format off
        {"a million levels of XML", "<plist>" + QByteArray("<array>").repeated(1000000) + "</plist>"},
        {"600 levels of XML", "<plist>" + QByteArray("<array>").repeated(600) + QByteArray("</array>").repeated(600) + "</plist>"},
        {"600 levels of binary", deepBinary},
        {"2^32 objects", manyObjects},
        {"an offset past the end", pastEnd},
        {"an array holding itself", selfArray},
        {"a cut trailer", valid.left(valid.size() - 7)},
        {"an entity bomb", bomb},
        {"bad UTF-8", "<plist><string>\xC3\x28</string></plist>"},
        {"an empty file", QByteArray()},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isNull() && QByteArray(c.name) != "an empty file");
        const QString path =
            tree.write(QStringLiteral("bad-%1.plist").arg(QString::fromLatin1(c.name).replace(u' ', u'-')), c.bytes);
        const PlistReadResult expected = readPlistAnyFormat(c.bytes);
        ASSERT_FALSE(expected.ok());
        const QStringList filesBefore = QDir(tree.root()).entryList(QDir::Files);
        Nodewell app({path});
        ASSERT_TRUE(app.started);
        EXPECT_TRUE(app.logContains(expected.error)) << app.log.toStdString();
        // No document: a client finds none for the path.
        ASSERT_TRUE(app.onBus());
        ASSERT_EQ(sendRequest(request("odoc", path)), 0);
        EXPECT_TRUE(app.logContains(QStringLiteral("File not found: \"%1\"").arg(path)));
        // Nothing written.
        EXPECT_EQ(ztest::readFile(path), c.bytes);
        EXPECT_EQ(QDir(tree.root()).entryList(QDir::Files), filesBefore);
    }
}

namespace {

// The rows of the outline on the screen: bands of the selection colour.
struct Band {
    int top = -1, bottom = -1;
};

Band selectedBand(const QImage& image, int x)
{
    Band b;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        const bool highlight = c.blue() > 150 && c.red() < 120 && c.blue() - c.red() > 60;
        if (highlight && b.top < 0)
            b.top = y;
        if (highlight)
            b.bottom = y;
    }
    return b;
}

QImage settledScreen()
{
    QThread::msleep(700);
    return screen();
}

}  // namespace

TEST(NodewellRun, ANewUserEditsAKeyChangesATypeThroughTheSheetSavesAndDragsARow)
{
    ztest::TempTree tree;
    const QString tmp = tree.mkdir("tmp");
    const QString path = writeWithPlistlib(
        tree.path("first.plist"),
        "{'alpha': 'text', 'group': {'k1': 'one', 'k2': 'two'}, 'when': datetime.datetime(2024, 5, 6)}");
    Nodewell app({path}, tmp);
    ASSERT_TRUE(app.started);
    ASSERT_TRUE(app.onBus());
    const QString window = xdo({"search", "--sync", "--onlyvisible", "--name", "first.plist"}).section(u'\n', 0, 0);
    ASSERT_FALSE(window.isEmpty());
    xdo({"windowmove", window, "0", "0"});
    xdo({"windowsize", window, "700", "500"});
    xdo({"windowactivate", "--sync", window});
    const QImage opened = settledScreen();
    saveScreen(opened, "opened");
    ASSERT_FALSE(opened.isNull());

    // Find the rows: click near the top of the outline until a row shows selected.
    Band first;
    int clickY = 0;
    for (int y = 40; y < 140 && first.top < 0; y += 6) {
        xdo({"mousemove", "--sync", "60", QString::number(y), "click", "1"});
        first = selectedBand(settledScreen(), 350);
        clickY = y;
    }
    ASSERT_GE(first.top, 0) << "no row took the selection";
    const int rowHeight = first.bottom - first.top + 1;
    ASSERT_GT(rowHeight, 10);
    // The first row is Root, open: three rows of its children follow (alpha, group, when).
    int below = 0;
    {
        const QImage s = settledScreen();
        for (int r = 1; r <= 3; ++r) {
            int ink = 0;
            const int y0 = first.top + r * rowHeight;
            for (int y = y0 + 2; y < y0 + rowHeight - 2; ++y)
                for (int x = 20; x < 300; ++x)
                    if (qGray(s.pixel(x, y)) < 110)
                        ++ink;
            if (ink > 20)
                ++below;
        }
        saveScreen(s, "root-open");
    }
    EXPECT_EQ(below, 3) << "Root is not shown open";
    auto rowY = [&](int row) { return QString::number(first.top + row * rowHeight + rowHeight / 2); };
    (void)clickY;

    // Rename the key "alpha" (row 1): select, F2, type, Return.
    xdo({"mousemove", "--sync", "60", rowY(1), "click", "1"});
    QThread::msleep(300);
    xdo({"key", "F2"});
    QThread::msleep(300);
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "30", "renamed"});
    xdo({"key", "Return"});
    const QImage renamed = settledScreen();
    saveScreen(renamed, "renamed");

    // After the rename the rows are: Root, group, renamed, when. Change "group" (row 1) to an
    // Array through the type pop-up and the conversion sheet.
    xdo({"mousemove", "--sync", "260", rowY(1), "click", "1"});
    QThread::msleep(300);
    // The pointer is still there (a move to where it is would wait for a motion that never comes).
    xdo({"click", "--repeat", "2", "1"});
    QThread::msleep(600);
    xdo({"key", "Down"});  // Dictionary -> Array
    QThread::msleep(800);
    const QImage sheet = settledScreen();
    saveScreen(sheet, "sheet");
    const QString sheetWindow = xdo({"search", "--onlyvisible", "--name", "Convert"});
    EXPECT_FALSE(sheetWindow.isEmpty()) << "the conversion sheet did not show";
    xdo({"key", "Return"});  // OK with the preselected mode (the values)
    const QImage converted = settledScreen();
    saveScreen(converted, "converted");

    // Save with Ctrl+S, the window taking the keys again after its sheet.
    xdo({"mousemove", "--sync", "60", rowY(2), "click", "1"});
    QThread::msleep(400);
    xdo({"key", "ctrl+s"});
    ASSERT_TRUE(ztest::waitUntil(
        [&] {
            const PlistReadResult r = readPlist(ztest::readFile(path));
            return r.ok() && r.value.dict() && r.value.dict()->contains("renamed");
        },
        20000))
        << app.log.toStdString();
    const PlistValue saved = readPlist(ztest::readFile(path)).value;
    EXPECT_TRUE(saved.dict()->value("renamed") == PlistValue("text"));
    EXPECT_TRUE(saved.dict()->value("group") == PlistValue(PlistArray{"one", "two"}))
        << saved.description().toStdString();
    EXPECT_TRUE(saved.dict()->value("when").isDate());
    const QImage afterSave = settledScreen();
    saveScreen(afterSave, "saved");

    // Drag the "renamed" row (row 3 now: Root, group, its two items collapsed? the new array
    // stays collapsed) out of the window: the promised file is written as the drag starts.
    // The row is selected since the save; a press on it and a move start the drag.
    // The pointer is still on it from the click before the save.
    xdo({"mousedown", "1"});
    for (int step = 1; step <= 12; ++step) {
        xdo({"mousemove", "--sync", QString::number(60 + step * 10),
             QString::number(first.top + 2 * rowHeight + step * 25)});
        QThread::msleep(60);
    }
    const QImage dragging = settledScreen();
    saveScreen(dragging, "dragging");
    QStringList promised;
    ztest::waitUntil(
        [&] {
            promised.clear();
            for (const QString& d : QDir(tmp).entryList({"Nodewell-*"}, QDir::Dirs))
                for (const QString& f : QDir(tmp + u'/' + d).entryList(QDir::Files))
                    promised << tmp + u'/' + d + u'/' + f;
            return !promised.isEmpty();
        },
        10000);
    const QByteArray promisedBytes = promised.isEmpty() ? QByteArray() : ztest::readFile(promised[0]);
    xdo({"mouseup", "1"});
    ASSERT_EQ(promised.size(), 1);
    EXPECT_TRUE(promised[0].endsWith("/PromisePListFile.plist"));
    const PlistReadResult dragged = readPlist(promisedBytes);
    EXPECT_TRUE(dragged.ok());
    EXPECT_EQ(dragged.format, PlistFormat::XML);
    EXPECT_TRUE(dragged.value.isString() || dragged.value.isArray()) << dragged.value.description().toStdString();
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    World world;
    gWorld = &world;
    QDir().mkpath(world.dir.filePath("fb"));
    QDir().mkpath(world.dir.filePath("config"));
    world.xvfb.start("/usr/bin/Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-fbdir",
                                       world.dir.filePath("fb"), "-nolisten", "tcp"});
    if (!world.xvfb.waitForStarted(5000))
        return 2;
    world.display = ":" + readLineOf(world.xvfb);
    world.bus.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!world.bus.waitForStarted(5000))
        return 2;
    world.busAddress = readLineOf(world.bus);
    // This program talks on the private bus too, as the client.
    qputenv("DBUS_SESSION_BUS_ADDRESS", world.busAddress.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    world.env = QProcessEnvironment::systemEnvironment();
    world.env.insert("DISPLAY", world.display);
    world.env.insert("DBUS_SESSION_BUS_ADDRESS", world.busAddress);
    world.env.insert("XDG_CONFIG_HOME", world.dir.filePath("config"));
    world.env.insert("QT_QPA_PLATFORM", "xcb");
    world.env.remove("XDG_RUNTIME_DIR");
    ztest::ensureApp();
    QString why;
    if (!ZAEBus::shared().registerProgram(0, QString(), &why)) {
        std::fprintf(stderr, "no bus: %s\n", qPrintable(why));
        return 2;
    }
    ZAEBus::shared().installHandler(fourCC("core"), fourCC("setd"), [](const AEDesc& e, AEDesc&) -> OSErr {
        const AEDesc* spec = e.param(aekey::DirectObject);
        const AEDesc* sel = spec ? spec->param(aekey::Selector) : nullptr;
        const AEDesc* data = e.param(fourCC("data"));
        if (!sel || sel->toCode() != fourCC("nwRv") || !data)
            return -1728;
        const PlistReadResult r = readPlist(data->toString().value_or(QString()).toUtf8());
        const PlistDict* d = r.value.dict();
        if (d)
            gReports << (d->string_ForKey("event") ? *d->string_ForKey("event") : QString()) + u'|' +
                            (d->string_ForKey("plistPath") ? *d->string_ForKey("plistPath") : QString());
        return 0;
    });
    const int result = RUN_ALL_TESTS();
    ZAEBus::shared().unregisterProgram();
    world.bus.terminate();
    world.bus.waitForFinished(3000);
    world.xvfb.terminate();
    world.xvfb.waitForFinished(3000);
    return result;
}
