// The previewer link on a session bus of the test's own: the forward find's parameters as a
// receiver reads them, and the states of the built Galvora as the link sees it (launched,
// running, quit), its open DVI files and their sources, closing and quitting.
#include "JobTestSupport.h"

#include "AEBus.h"
#include "AEErrors.h"
#include "ZBAEHelpers.h"
#include "ZBDocDefaults.h"
#include "ZBInverseSearch.h"
#include "ZBRoughFind.h"
#include "ZPreviewerLink.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace zjobs;

namespace {

// A session bus of the test's own, which this process and the programs it starts use. Each
// case runs in a process of its own, so no case has connected to another bus before.
class PrivateBus {
public:
    PrivateBus()
    {
        mDaemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!mDaemon.waitForStarted(5000))
            return;
        for (int i = 0; i < 100 && mAddress.isEmpty(); ++i) {
            mDaemon.waitForReadyRead(100);
            mAddress = QString::fromLatin1(mDaemon.readLine()).trimmed();
        }
        if (!mAddress.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", mAddress.toUtf8());
    }
    ~PrivateBus()
    {
        mDaemon.terminate();
        mDaemon.waitForFinished(5000);
    }
    bool isValid() const { return !mAddress.isEmpty(); }

private:
    QProcess mDaemon;
    QString mAddress;
};

// The descriptor as one line: key, type, size and value.
QString describeParam(const AEDesc& event, AEKeyword key, const AEDesc& d)
{
    QString value;
    if (d.type() == aetype::UnicodeText || d.type() == aetype::UTF8)
        value = d.toString().value_or(QString());
    else if (d.type() == aetype::Boolean)
        value = d.toBool().value_or(false) ? "1" : "0";
    else
        value = QString::number(sourceLineFromParam(event, key).value_or(-999));
    return QStringLiteral("%1 %2 %3 %4").arg(fourCCString(key), fourCCString(d.type())).arg(d.data().size()).arg(value);
}

struct Received {
    QStringList params;  // in the order of the event
    QString param(const char* key) const
    {
        for (const QString& p : params)
            if (p.startsWith(QLatin1String(key)))
                return p;
        return QString();
    }
};

}  // namespace

// Started by the case below as the receiving previewer: serves the forward find under the
// previewer's signature and prints each event's parameters, one line each, then "end".
TEST(PreviewerLinkReceiver, Serve)
{
    if (qEnvironmentVariableIsEmpty("ZB_LINK_RECEIVER"))
        GTEST_SKIP() << "only as the receiver of the forward-find case";
    ZAEBus& bus = ZAEBus::shared();
    QString why;
    ASSERT_TRUE(bus.registerProgram(kGalvoraSign, QCoreApplication::applicationDirPath(), &why)) << why.toStdString();
    QEventLoop loop;
    bus.installHandler(kGalvoraSign, fourCC("FndR"), [](const AEDesc& e, AEDesc&) -> OSErr {
        for (int64_t i = 1; i <= e.count(); ++i)
            std::printf("%s\n", qPrintable(describeParam(e, e.keyAt(i), *e.itemAt(i))));
        std::printf("end\n");
        std::fflush(stdout);
        const AEDesc* text = e.param(fourCC("Text"));
        return text && text->toString() == QStringLiteral("fail") ? OSErr(aeerr::EventFailed) : OSErr(0);
    });
    bus.installHandler(fourCC("aevt"), fourCC("quit"), [&loop](const AEDesc&, AEDesc&) -> OSErr {
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        return 0;
    });
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    bus.unregisterProgram();
}

TEST(PreviewerLink, ForwardFindParametersAsTheReceiverReadsThem)
{
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.isValid());
    QProcess receiver;
    QProcessEnvironment env = ztest::environmentForChosenCases();
    env.insert("ZB_LINK_RECEIVER", "1");
    receiver.setProcessEnvironment(env);
    receiver.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PreviewerLinkReceiver.Serve"});
    ASSERT_TRUE(receiver.waitForStarted(5000));
    ASSERT_TRUE(ztest::waitUntil([&] { return receiver.canReadLine() || receiver.waitForReadyRead(50); }, 20000));
    QString line;
    while (receiver.canReadLine() || receiver.waitForReadyRead(2000)) {
        line = QString::fromUtf8(receiver.readLine()).trimmed();
        if (line == u"ready")
            break;
    }
    ASSERT_EQ(line, QStringLiteral("ready"));

    QTemporaryDir dir;
    const QString tex = writeFile(dir.filePath("paper.tex"), "x");
    const QString dvi = writeFile(dir.filePath("paper.dvi"), "y");
    ZPreviewerLink* link = makePreviewerLink(ZBFileRef::fileRefWithPath(QCoreApplication::applicationFilePath()));
    ASSERT_TRUE(link);
    EXPECT_EQ(previewerState(*link), kPreviewerRunning);
    EXPECT_TRUE(previewerWasRunning());

    const auto readEvent = [&receiver]() {
        Received r;
        while (receiver.canReadLine() || receiver.waitForReadyRead(10000)) {
            const QString l = QString::fromUtf8(receiver.readLine()).trimmed();
            if (l == u"end")
                break;
            r.params.append(l);
        }
        return r;
    };

    // A caret in plain text without lines: no length, no lines, no source, the flags always.
    ZBTeXFindSpec plain(QStringLiteral("吾輩"), QString(), false, 0, QString(), ZRange::notFound(), false, 0);
    ASSERT_TRUE(sendFindToPreviewer(*link, ZBFileRef::fileRefWithPath(tex), plain, false, kFindSendWait));
    Received r = readEvent();
    EXPECT_EQ(r.params, (QStringList{"iDvi utxt " + QString::number(dvi.size() * 2) + " " + dvi,
                                     QStringLiteral("Text utxt 4 吾輩"), QStringLiteral("Selc bool 1 0"),
                                     QStringLiteral("FndO bool 1 0")}));

    // A selection with its lines and source.
    ZBTeXFindSpec full(QStringLiteral("cd"), QStringLiteral("ab"), true, 5, QStringLiteral("sub/one.tex"),
                       ZRange{10, 3}, true, 0);
    ASSERT_TRUE(sendFindToPreviewer(*link, ZBFileRef::fileRefWithPath(tex), full, false, kFindSendWait));
    r = readEvent();
    ASSERT_EQ(r.params.size(), 9) << r.params.join('\n').toStdString();
    const QStringList keys = {"iDvi", "Prev", "Text", "SlLn", "Selc", "FndO", "At  ", "FndB", "FndE"};
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(r.params[i].startsWith(keys[i])) << r.params[i].toStdString();
    EXPECT_EQ(r.param("Prev"), QStringLiteral("Prev utxt 4 ab"));
    EXPECT_EQ(r.param("SlLn"), QStringLiteral("SlLn long 4 5"));
    EXPECT_EQ(r.param("Selc"), QStringLiteral("Selc bool 1 1"));
    EXPECT_EQ(r.param("FndO"), QStringLiteral("FndO bool 1 1"));
    EXPECT_EQ(r.param("At  "), QStringLiteral("At   utxt 22 sub/one.tex"));
    EXPECT_EQ(r.param("FndB"), QStringLiteral("FndB comp 8 10"));
    EXPECT_EQ(r.param("FndE"), QStringLiteral("FndE comp 8 13"));

    // Waiting for the answer gives its error; without waiting the send alone counts.
    ZBTeXFindSpec failing(QStringLiteral("fail"), QString(), false, 0, QString(), ZRange::notFound(), false, 0);
    EXPECT_FALSE(sendFindToPreviewer(*link, ZBFileRef::fileRefWithPath(tex), failing, false, kFindSendWait));
    readEvent();
    EXPECT_TRUE(sendFindToPreviewer(*link, ZBFileRef::fileRefWithPath(tex), failing, false, kFindSendNoReply));
    readEvent();
    // No DVI beside the job file: nothing is sent.
    EXPECT_FALSE(sendFindToPreviewer(*link, ZBFileRef::fileRefWithPath(writeFile(dir.filePath("other.tex"), "z")),
                                     plain, false, kFindSendWait));

    AEDesc quit = AEDesc::event(fourCC("aevt"), fourCC("quit"), AEDesc::fromCode(aetype::Signature, kGalvoraSign));
    ZAEBus::shared().send(quit, nullptr, aesendmode::NoReply, 5000);
    EXPECT_TRUE(receiver.waitForFinished(20000));
    deleteSharedPreviewerLink(false);
}

TEST(PreviewerLink, OlderPreviewersAreToldApartPartByPart)
{
    struct Case {
        const char* version;
        bool tooOld;
    };
    const Case cases[] = {
        {"5.0c15", false}, {"5.0c16", false}, {"5.0c14", true}, {"5.0c9", true}, {"10.0", false},
        {"5.1", false},    {"4.99", true},    {"5.0", true},    {"6", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewerVersionIsTooOld(QString::fromLatin1(c.version)), c.tooOld) << c.version;
    EXPECT_FALSE(previewerVersionIsTooOld(QString()));
}

TEST(PreviewerLink, TheBuiltGalvoraFoundLaunchedRunningAndQuit)
{
    if (!ztest::haveProgram("platex"))
        GTEST_SKIP() << "platex is needed";
    PrivateBus privateBus;
    ASSERT_TRUE(privateBus.isValid());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // A book: the main file and the chapter it reads, typeset with source specials.
    QTemporaryDir dir;
    const QString dvi = ztest::typeset(dir.path(), "platex",
                                       {{"book.tex", "\\documentclass{jarticle}\n\\begin{document}\n"
                                                     "始まりの段落。\n\n\\input{chapter}\n\\end{document}\n"},
                                        {"chapter.tex", "章の本文はここにあります。\n"}},
                                       {"-src-specials"});
    ASSERT_FALSE(dvi.isEmpty());
    const ZBFileRefPtr book = ZBFileRef::fileRefWithPath(dir.filePath("book.tex"));
    const ZBFileRefPtr chapter = ZBFileRef::fileRefWithPath(dir.filePath("chapter.tex"));
    const ZBFileRefPtr dviFile = ZBFileRef::fileRefWithPath(dvi);

    // Not found: no program at the configured place, and nothing runs.
    ZPreviewerLink* link = makePreviewerLink(ZBFileRef::fileRefWithPath(dir.filePath("NoGalvora")));
    EXPECT_EQ(previewerState(*link), kPreviewerNotFound);
    EXPECT_FALSE(link->appFile);
    EXPECT_FALSE(openDviInPreviewer(*link, book));

    link = makePreviewerLink(ZBFileRef::fileRefWithPath(QStringLiteral(ZB_GALVORA_BIN)));
    EXPECT_EQ(previewerState(*link), kPreviewerFound);
    EXPECT_FALSE(previewerWasRunning());
    EXPECT_FALSE(isPreviewerRunning(*link));

    // The first find launches it and is not sent; once it serves events the next one is.
    ZBTeXFindSpec spec(QStringLiteral("章の本文"), QString(), true, 4, QStringLiteral("chapter.tex"), ZRange{1, 1},
                       false, 0);
    EXPECT_FALSE(sendFindToPreviewer(*link, book, spec, false, kFindSendWait));
    ASSERT_TRUE(ztest::waitUntil([&] { return isPreviewerRunning(*link); }, 30000));
    std::optional<AEProcessInfo> running;
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms())
        if (p.signature == kGalvoraSign)
            running = p;
    ASSERT_TRUE(running);
    EXPECT_EQ(previewerState(*link), kPreviewerRunning);
    EXPECT_TRUE(sendFindToPreviewer(*link, book, spec, false, kFindSendWait));
    EXPECT_TRUE(previewerHasDvi(*link, dviFile));

    // The DVI's sources: the chapter, found relative to the DVI.
    QString relative;
    const ZBFileRefPtr source = previewerSourceOfDvi(*link, chapter, &relative);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->isEqual(dviFile.get()));
    EXPECT_EQ(QDir::cleanPath(relative), QStringLiteral("chapter.tex"));
    EXPECT_FALSE(previewerSourceOfDvi(*link, ZBFileRef::fileRefWithPath(dir.filePath("none.tex")), &relative));

    // The book of a job shown in Galvora closes: its DVI's window goes.
    {
        TestJobHost host;
        installPreviewerLinkHooks(host);
        TestJobDocument* doc = host.add(book->filePath(), QString::fromUtf8(ztest::readFile(book->filePath())));
        const QString galvora = QStringLiteral("Galvora");
        doc->job->setJobFlag_format_viewer(nullptr, nullptr, &galvora);
        doc->job->closeBook(true);
        EXPECT_TRUE(ztest::waitUntil([&] { return !previewerHasDvi(*link, dviFile); }, 20000));
    }
    EXPECT_TRUE(closeDviInPreviewer(*link, book));  // nothing open: nothing to close

    // A link made while it runs never quits it.
    ZBDocDefaults::sharedDocDefaults().setAutoClosesTeXViewer(true);
    link = makePreviewerLink(ZBFileRef::fileRefWithPath(QStringLiteral(ZB_GALVORA_BIN)));
    EXPECT_TRUE(previewerWasRunning());
    if (isPreviewerRunning(*link)) {
        quitPreviewerAtQuit(*link);
        QThread::msleep(1500);
        EXPECT_TRUE(isPreviewerRunning(*link));
        EXPECT_TRUE(openDviInPreviewer(*link, book));
        EXPECT_TRUE(ztest::waitUntil([&] { return previewerHasDvi(*link, dviFile); }, 20000));
    }

    // The user quits it: found again, not running. The editor started the next one, and quits
    // it at its own quit.
    AEDesc quit = AEDesc::event(fourCC("aevt"), fourCC("quit"), AEDesc::fromCode(aetype::Signature, kGalvoraSign));
    ZAEBus::shared().send(quit, nullptr, aesendmode::NoReply, 5000);
    EXPECT_TRUE(ztest::waitUntil([&] { return !isPreviewerRunning(*link); }, 20000));
    EXPECT_EQ(previewerState(*link), kPreviewerFound);
    link = makePreviewerLink(ZBFileRef::fileRefWithPath(QStringLiteral(ZB_GALVORA_BIN)));
    EXPECT_FALSE(previewerWasRunning());
    EXPECT_TRUE(openDviInPreviewer(*link, book));
    ASSERT_TRUE(ztest::waitUntil([&] { return isPreviewerRunning(*link); }, 30000));
    deleteSharedPreviewerLink(true);
    const bool ended = ztest::waitUntil(
        [] {
            for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms())
                if (p.signature == kGalvoraSign)
                    return false;
            return true;
        },
        20000);
    EXPECT_TRUE(ended);
    // Nothing of the test's own stays behind.
    for (const AEProcessInfo& p : ZAEBus::shared().runningPrograms())
        if (p.signature == kGalvoraSign)
            ::kill(pid_t(p.pid), SIGTERM);
    if (running && ::kill(pid_t(running->pid), 0) == 0)
        ::kill(pid_t(running->pid), SIGTERM);
}

// The inverse search as the previewer sends it, and where it leads when no document is open.
TEST(InverseSearch, TheEventsParametersBecomeTheFindArguments)
{
    AEDesc event = AEDesc::event(fourCC("zLvn"), fourCC("FndR"), AEDesc::fromCode(aetype::Signature, 0x6D52766E));
    putTextParam(&event, fourCC("iDvi"), QStringLiteral("/tmp/paper.dvi"));
    putTextParam(&event, fourCC("At  "), QStringLiteral("ch/one.tex"));
    putSourceLineParam(event, fourCC("FndB"), 12, kPreviewerSourceLineType);
    putSourceLineParam(event, fourCC("FndE"), -1, kPreviewerSourceLineType);
    const uint8_t yes = 1;
    putParamPtr(&event, fourCC("Selc"), aetype::Boolean, &yes, 1);
    putTextParam(&event, fourCC("Prev"), QStringLiteral("ab"));
    uint32_t caller = 7;
    const PlistDict args = findArgumentsOfInverseSearch(event, &caller);
    EXPECT_EQ(caller, 0u);  // no sender on the bus
    EXPECT_EQ(*args.string_ForKey("inDvi"), QStringLiteral("/tmp/paper.dvi"));
    EXPECT_EQ(*args.string_ForKey("withSource"), QStringLiteral("ch/one.tex"));
    EXPECT_EQ(*args.string_ForKey("previousText"), QStringLiteral("ab"));
    // The previewer leaves out an empty text: it counts as empty.
    EXPECT_EQ(*args.string_ForKey("text"), QStringLiteral(""));
    EXPECT_EQ(args.integer_ForKey("startLine"), 12);
    EXPECT_EQ(args.integer_ForKey("untilLine"), -1);
    EXPECT_EQ(args.value("selecting").boolean(), std::optional<bool>(true));
    const std::unique_ptr<ZBTeXFindSpec> spec = ZBTeXFindSpec::texFindSpecWithArguments_caller(args, caller);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->srcLineRange, (ZRange{12, NSNotFound}));
    EXPECT_TRUE(spec->isSelected);
}

namespace {

// A document that records the inverse searches it is asked for.
class SearchedDocument : public TestJobDocument {
public:
    using TestJobDocument::TestJobDocument;
    bool findRoughAE_inMainDoc(ZBTeXFindSpec& spec, ZBJobDocument* main) override
    {
        searches.push_back({spec.mainStr, spec.srcLineRange, main == this});
        return true;
    }
    struct Search {
        QString text;
        ZRange lines;
        bool inMain;
    };
    std::vector<Search> searches;
};

class SearchHost : public TestJobHost {
public:
    void openDocumentWithFRef_openFlags(const ZBFileRefPtr& file, uint32_t flags, DocumentHandler handler) override
    {
        openFlags.push_back(flags);
        SearchedDocument* d = nullptr;
        if (file->fileExists()) {
            auto doc = std::make_unique<SearchedDocument>(file, QString::fromUtf8(*file->readData()));
            d = doc.get();
            docs.push_back(std::move(doc));
        }
        if (handler)
            handler(d);
    }
};

}  // namespace

TEST(InverseSearch, AClosedSourceBesideTheDviOpensAndASubFileOpensAtItsLine)
{
    QTemporaryDir dir;
    const QString dvi = writeFile(dir.filePath("paper.dvi"), "x");
    writeFile(dir.filePath("paper.tex"), "猫\n");
    writeFile(dir.filePath("sub.tex"), "犬\n");
    SearchHost host;
    PlistDict args;
    args.set("inDvi", dvi);
    args.set("text", QStringLiteral("猫"));
    args.set("withSource", QStringLiteral("sub.tex"));
    args.set("startLine", int64_t(4));
    args.set("untilLine", int64_t(6));
    // Nothing is open: the source beside the DVI opens with flags 66 and is searched; its
    // source special names another file, which opens with flags 2 and is searched at the lines.
    EXPECT_TRUE(handleFindRoughly(0, args));
    EXPECT_EQ(host.openFlags, (std::vector<uint32_t>{66, 2}));
    ASSERT_EQ(host.docs.size(), 2u);
    auto* paper = static_cast<SearchedDocument*>(host.docs[0].get());
    auto* sub = static_cast<SearchedDocument*>(host.docs[1].get());
    EXPECT_EQ(paper->file->fileName(), QStringLiteral("paper.tex"));
    EXPECT_TRUE(paper->searches.empty());
    ASSERT_EQ(sub->searches.size(), 1u);
    EXPECT_EQ(sub->searches[0].lines, (ZRange{4, 2}));
    EXPECT_FALSE(sub->searches[0].inMain);

    // A DVI with nothing beside it: refused, nothing opens.
    const QString lone = writeFile(dir.filePath("lone.dvi"), "x");
    args.set("inDvi", lone);
    EXPECT_FALSE(handleFindRoughly(0, args));
    EXPECT_EQ(host.openFlags.size(), 2u);
}
