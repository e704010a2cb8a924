// The clipboard between processes under Xvfb: an editing view in one process copies styled
// Japanese text that a second process reads, and pastes what another process offers. Each side
// is this test program started again in a peer role on the X display.
#include "ClipboardPeer.h"

#include "ZBEditView.h"
#include "ZBFont.h"
#include "ZBQDAttributes.h"
#include "ZBStyleAttributes.h"
#include "ZBStylePlist.h"
#include "ZStyledExchange.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// A colour that is not given leaves its attribute out altogether, so the text has no explicit
// colour instead of a default one.
PlistDict peerLook(const char* fontName, double size, uint8_t face, const ZColorPtr& color = nullptr,
                   const ZColorPtr& back = nullptr)
{
    ZBFont* font = ZBFont::findFontFromName(QString::fromLatin1(fontName));
    PlistDict d = zfont::attributesForFontWithQDFace(font, size, face, true, 0, 0);
    if (color)
        d.set(ZAttr::ForegroundColor, PlistValue(std::static_pointer_cast<const PlistObject>(color)));
    if (back)
        d.set(ZAttr::BackgroundColor, PlistValue(std::static_pointer_cast<const PlistObject>(back)));
    return d;
}

// Both the copying process and the checking test build this text, so the expected value needs no
// transport. It mixes Japanese and Latin with different sizes, faces and colours, so a loss of any
// of these in HTML or RTF shows up.
ZAttrString peerSample()
{
    ZAttrString t(QStringLiteral("吾輩は猫である。Bold words 赤い字 end"));
    t.setAttributes(peerLook("IPAexMincho", 12, 0), {0, 9});
    t.setAttributes(peerLook("Liberation Serif", 14, kQDBold), {9, 11});
    t.setAttributes(peerLook("IPAexGothic", 16, 0, ZColor::make(1, 0, 0), ZColor::make(1, 1, 0)), {20, 4});
    t.setAttributes(peerLook("Liberation Serif", 12, kQDItalic), {24, 4});
    return t;
}

// What must survive the exchange. The font name is not compared, and colours are held as strings
// so that equality goes by value and not by pointer.
struct PeerRun {
    uint64_t offset;
    double size;
    uint8_t face;
    QString color, back;
    bool operator==(const PeerRun&) const = default;
};
std::vector<PeerRun> peerRuns(const ZAttrString& text)
{
    ZBQDAttributes model;
    // Both sides of a comparison pass through the same style model, so attribute dictionaries that
    // are built differently but look the same give equal runs.
    model.storeAttributesOfString_range_fontBaseSize_requiredStyles_monoStyled(text, {0, uint64_t(text.length())}, 0,
                                                                               30, false);
    std::vector<PeerRun> runs;
    for (uint64_t i = 0; i < model.runList().count(); ++i) {
        const SNSQDStyleRun r = model.runList().runArray()[i];
        const ZBQDStyle& s = *model.styleList().styleAtIndex(r.index);
        runs.push_back(
            {r.offset, s.fontSize(), s.qdFace(), colorPlistString(s.charColor()), colorPlistString(s.backColor())});
    }
    return runs;
}

// Stays until the parent closes our standard input (or a minute passes).
int serveUntilStdinCloses()
{
    std::printf("ready\n");
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // wait for "ready" until its time ran out.
    std::fflush(stdout);
    // Under X11 the owner of the clipboard delivers the data when another program asks for it, so
    // the event loop must keep running. A blocking read of standard input would stop that.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        // A result of 0 is the end of input, reached when the parent closes its end; a negative
        // one is an error. Bytes that do arrive are thrown away.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

bool waitForClipboard()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        if (data && !data->formats().isEmpty())
            return true;
        // Clipboard news arrives as events, so they have to be processed between the polls or the
        // wait could see the same empty state for its whole ten seconds.
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    return false;
}

}  // namespace

// The first argument chooses the role, and the result becomes the exit code: 0 for success, 1 for
// an unknown or missing role, 2 for an unreadable file, 3 when no clipboard data came. The caller
// must have created the QApplication already, since widgets and the clipboard need it.
int runClipboardPeer(const QStringList& args)
{
    const QString role = args.value(0);
    if (role == QLatin1String("copy")) {
        ZBEditView view;
        view.setupInitialStatus();
        const ZAttrString sample = peerSample();
        view.useAttributedString_monoStyledFlag(&sample, 0);
        view.show();
        view.setSelectedRange({0, view.textLength()});
        view.copySelection();
        // The view is a local object and stays alive until serving ends.
        return serveUntilStdinCloses();
    }
    if (role == QLatin1String("offer")) {
        QFile f(args.value(2));
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        // The clipboard takes ownership in setMimeData, so this is not deleted here.
        auto* data = new QMimeData;
        const QByteArray bytes = f.readAll();
        // Text and HTML go through Qt's own setters, which take strings; any other type is offered
        // as the raw bytes of the file.
        if (args.value(1) == QLatin1String("text/plain"))
            data->setText(QString::fromUtf8(bytes));
        else if (args.value(1) == QLatin1String("text/html"))
            data->setHtml(QString::fromUtf8(bytes));
        else
            data->setData(args.value(1), bytes);
        QApplication::clipboard()->setMimeData(data);
        return serveUntilStdinCloses();
    }
    if (role == QLatin1String("read")) {
        if (!waitForClipboard())
            return 3;
        const QMimeData* data = QApplication::clipboard()->mimeData();
        // Each line is a key, a space and a value. Base64 contains neither spaces nor line ends,
        // so text of several lines still fits on one line for runReader; a type that is not
        // offered gives an empty value.
        std::printf("formats %s\n", data->formats().join(QLatin1Char(',')).toUtf8().constData());
        for (const QString& type : {QStringLiteral("text/plain"), kZMimeHTML, kZMimeRTF, kZMimeStyles})
            std::printf("%s %s\n", type.toUtf8().constData(), data->data(type).toBase64().constData());
        std::fflush(stdout);
        return 0;
    }
    if (role == QLatin1String("paste")) {
        if (!waitForClipboard())
            return 3;
        ZBEditView view;
        view.setupInitialStatus();
        // The view starts empty, so whatever is printed came from the paste.
        const ZAttrString empty;
        view.useAttributedString_monoStyledFlag(&empty, 0);
        view.do_paste();
        std::printf("text %s\n", view.plainString().toUtf8().toBase64().constData());
        std::fflush(stdout);
        return 0;
    }
    return 1;
}

namespace {

class ClipboardPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does; it
        // must therefore cope with a server that was never started.
        if (!QFile::exists(QStringLiteral("/usr/bin/Xvfb")))
            GTEST_SKIP() << "Xvfb is not installed";
        if (!ZBFont::findFontFromName(QStringLiteral("IPAexMincho")))
            GTEST_SKIP() << "IPAex fonts are not installed";
        xvfb.setProgram(QStringLiteral("/usr/bin/Xvfb"));
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, so runs side by side do not collide. -noreset keeps it from resetting
        // when its last client leaves between two peers.
        xvfb.setArguments({"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        xvfb.start();
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (!xvfb.canReadLine() && t.elapsed() < 10000)
            xvfb.waitForReadyRead(200);
        display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();
        // The server's line "99" becomes ":99"; a lone ":" means that no number arrived in time.
        ASSERT_GT(display.size(), 1);
    }
    void TearDown() override
    {
        for (auto& p : peers) {
            // End of input makes a serving peer leave its event loop. Peers are ended before the
            // server because they depend on its display.
            p->closeWriteChannel();
            if (!p->waitForFinished(5000))
                p->kill();
        }
        peers.clear();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(3000);
        }
    }
    QProcess* startPeer(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Replaces whatever platform the test run itself uses, since the peers have to be real X
        // clients to share a clipboard.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p->setProcessEnvironment(env);
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments(QStringList{QStringLiteral("--clipboard-peer")} + args);
        // Messages on standard error stay apart from the lines that the parent parses.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start();
        EXPECT_TRUE(p->waitForStarted(5000));
        peers.push_back(std::move(p));
        // The vector owns the process, and the pointer stays good until TearDown: when the vector
        // grows, only the unique_ptr moves, not the QProcess.
        return peers.back().get();
    }
    // A serving peer is ready once it has said so.
    bool waitReady(QProcess* p)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            // Other lines printed before "ready" are read and dropped, one on each pass.
            if (p->canReadLine() && p->readLine().trimmed() == "ready")
                return true;
            p->waitForReadyRead(200);
            if (p->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    std::map<QString, QByteArray> runReader(const QStringList& args)
    {
        QProcess* p = startPeer(args);
        EXPECT_TRUE(p->waitForFinished(30000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        std::map<QString, QByteArray> out;
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            // Splits at the first space: "text/plain YWI=" gives the key text/plain and the value
            // YWI=, which decodes to "ab". Lines without a space are ignored.
            if (space > 0)
                out[QString::fromUtf8(line.left(space))] = line.mid(space + 1);
        }
        return out;
    }

    QProcess xvfb;
    QString display;
    std::vector<std::unique_ptr<QProcess>> peers;
};

}  // namespace

TEST_F(ClipboardPeers, AnotherProcessReadsWhatTheEditorCopies)
{
    QProcess* editor = startPeer({"copy"});
    ASSERT_TRUE(waitReady(editor)) << editor->readAllStandardError().toStdString();
    std::map<QString, QByteArray> read = runReader({"read"});
    const QStringList formats = QString::fromUtf8(read["formats"]).split(QLatin1Char(','));
    EXPECT_TRUE(formats.contains("text/plain"));
    EXPECT_TRUE(formats.contains("text/html"));
    EXPECT_TRUE(formats.contains("text/rtf"));
    const ZAttrString sample = peerSample();
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(read["text/plain"])), sample.string());
    const std::optional<ZAttrString> html =
        attributedTextFromHTML(QString::fromUtf8(QByteArray::fromBase64(read["text/html"])));
    // The optional must hold a value before it is dereferenced below, so this check ends the test
    // where an EXPECT would go on.
    ASSERT_TRUE(html);
    EXPECT_EQ(html->string(), sample.string());
    EXPECT_EQ(peerRuns(*html), peerRuns(sample));
    const std::optional<ZAttrString> rtf = attributedTextFromRTF(QByteArray::fromBase64(read["text/rtf"]));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->string(), sample.string());
    EXPECT_EQ(peerRuns(*rtf), peerRuns(sample));
}

TEST_F(ClipboardPeers, TheEditorPastesWhatAnotherProcessOffers)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString type;
        QByteArray data;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"RTF table", "text/rtf",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\pard\\trowd\\cellx1000\\cellx2000"
         "\\pard\\intbl \\u21517?\\u21069?\\cell\\pard\\intbl value\\cell\\row"
         "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell\\pard\\intbl b\\cell\\row}",
         QStringLiteral("名前\tvalue\na\tb\n")},
        {"HTML table", "text/html",
         QStringLiteral("<table><tr><td>名前</td><td>value</td></tr><tr><td>a</td><td>b</td></tr></table>").toUtf8(),
         QStringLiteral("名前\tvalue\na\tb\n")},
        {"yen and CR LF", "text/plain", QStringLiteral("¥documentclass{jarticle}\r\n本文\r\n").toUtf8(),
         QStringLiteral("\\documentclass{jarticle}\n本文\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_'));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.data);
        // Closing writes out the buffered data before the other process opens the file.
        f.close();
        QProcess* offer = startPeer({"offer", c.type, path});
        ASSERT_TRUE(waitReady(offer)) << offer->readAllStandardError().toStdString();
        std::map<QString, QByteArray> pasted = runReader({"paste"});
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(pasted["text"])), c.expected);
        // The old owner has to be gone before the next case, or its reader might find this data
        // still on the clipboard.
        offer->closeWriteChannel();
        offer->waitForFinished(5000);
    }
}
