// The editor's Morphan client against the real Morphan (MeCab and Anthy readings) and against
// small shell tools that answer the stream protocol in the ways a broken tool could.
#include "PlistCodec.h"
#include "ProcessTask.h"
#include "ZMorphanTask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

const QString kRealMorphan = QStringLiteral(ZB_BIN_DIR "/Morphan");
constexpr uint32_t kLAkj = 0x4C416B6A, kLAsp = 0x4C417370, kLAmr = 0x4C416D72;

PlistDict laaArguments(uint32_t convType, const PlistValue& direct, std::optional<int> lossy = {})
{
    PlistDict d{{"convType", PlistValue(int64_t(convType))}, {"", direct}};
    if (lossy)
        d.set("lossy", PlistValue(*lossy));
    return d;
}

class MorphanClient : public ::testing::Test {
protected:
    void TearDown() override { setMorphanToolPath(QString()); }

    // A tool that answers every request with the framed reply file(s) the script names.
    QString writeTool(const QString& name, const QString& body)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\n");
        // A stalled tool's sleep outlives the kill of its shell; it must not hold the test's
        // standard error open, or the runner waits for it long after the test ended.
        f.write("exec 2>/dev/null\n");
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString writeReply(const QString& name, const PlistDict& reply)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(writePlist(PlistValue(reply), PlistFormat::XML));
        return path;
    }
    // Reads one framed request from standard input (bash's read takes one byte at a time).
    static QString readRequestShell()
    {
        return QStringLiteral("read_request() { IFS= read -r len || exit 0; [ \"$len\" = 0 ] && exit 0; "
                              "head -c \"$len\" > /dev/null; }\n");
    }

    QTemporaryDir dir;
};

TEST_F(MorphanClient, RealMorphanReadsJapaneseForEachConversion)
{
    ASSERT_TRUE(QFile::exists(kRealMorphan));
    setMorphanToolPath(kRealMorphan);
    QString error;
    const struct {
        uint32_t type;
        QString text;
        QString reading;
    } cases[] = {
        {kLAsp, QStringLiteral("漢字の読み方"), QStringLiteral("カンジノヨミカタ")},
        {kLAmr, QStringLiteral("漢字の読み方"), QStringLiteral("かんじのよみかた")},
        {kLAkj, QStringLiteral("かんじ"), QStringLiteral("感じ")},
    };
    for (const auto& c : cases) {
        const PlistDict args = laaArguments(c.type, PlistValue(c.text));
        const PlistValue reading = laaConvert(&args, &error);
        ASSERT_TRUE(reading.isString()) << error.toStdString();
        EXPECT_EQ(*reading.string(), c.reading);
        EXPECT_TRUE(error.isEmpty());
    }
    // One tool process served all three.
    ZMorphanTask* first = morphanTask(true);
    ASSERT_NE(first, nullptr);
    const pid_t pid = first->nsTask()->processIdentifier();

    // A list answers a list in order; the availability test is an empty request.
    const PlistDict listArgs =
        laaArguments(kLAmr, PlistValue(PlistArray{PlistValue("日本"), PlistValue("東京"), PlistValue("")}));
    const PlistValue list = laaConvert(&listArgs, &error);
    ASSERT_TRUE(list.isArray()) << error.toStdString();
    ASSERT_EQ(list.array()->size(), 3u);
    EXPECT_EQ(*(*list.array())[1].string(), QStringLiteral("とうきょう"));
    EXPECT_EQ(*(*list.array())[2].string(), QString());
    const PlistDict avail{{"convType", PlistValue(int64_t(kLAsp))}};
    EXPECT_TRUE(laaIsAvailable(&avail, &error));
    EXPECT_TRUE(laaIsAvailable(nullptr, &error)) << "no arguments: the morpheme analysis";
    EXPECT_EQ(morphanTask(true)->nsTask()->processIdentifier(), pid);

    // Lossy: a text too long for the service reads "TextTooLong", the others are read.
    const QString tooLong(70000, QChar(u'あ'));
    const PlistDict lossyArgs = laaArguments(kLAmr, PlistValue(PlistArray{PlistValue(tooLong), PlistValue("漢字")}), 1);
    const PlistValue lossy = laaConvert(&lossyArgs, &error);
    ASSERT_TRUE(lossy.isArray()) << error.toStdString();
    EXPECT_EQ(*(*lossy.array())[0].string(), QStringLiteral("TextTooLong"));
    EXPECT_EQ(*(*lossy.array())[1].string(), QStringLiteral("かんじ"));
    const PlistDict strictArgs = laaArguments(kLAmr, PlistValue(PlistArray{PlistValue(tooLong)}), 0);
    EXPECT_TRUE(laaConvert(&strictArgs, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Text is too long"));

    // A tool killed between requests is started again by the next one.
    ::kill(pid, SIGKILL);
    QElapsedTimer t;
    t.start();
    bool running = true;
    while (running && t.elapsed() < 5000) {
        first->getRunningAndStatus(&running, nullptr);
        pumpEventsWhileWaiting(true);
    }
    const PlistDict again = laaArguments(kLAmr, PlistValue("読み"));
    const PlistValue reading = laaConvert(&again, &error);
    ASSERT_TRUE(reading.isString()) << error.toStdString();
    EXPECT_EQ(*reading.string(), QStringLiteral("よみ"));
    EXPECT_NE(morphanTask(true)->nsTask()->processIdentifier(), pid);
}

TEST_F(MorphanClient, ArgumentErrorsAndAMissingTool)
{
    setMorphanToolPath(kRealMorphan);
    QString error;
    EXPECT_TRUE(laaConvert(nullptr, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("No arguments"));
    const PlistDict noType{{"", PlistValue("x")}};
    EXPECT_TRUE(laaConvert(&noType, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("convType not specified"));
    const PlistDict otherType = laaArguments(0x58585858, PlistValue("x"));
    EXPECT_TRUE(laaConvert(&otherType, &error).isNull());
    EXPECT_TRUE(error.isEmpty()) << "an unknown code gives no text";
    const PlistDict badInput = laaArguments(kLAmr, PlistValue(int64_t(3)));
    EXPECT_TRUE(laaConvert(&badInput, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Input must be string or array of strings"));
    const PlistDict mixed = laaArguments(kLAmr, PlistValue(PlistArray{PlistValue("a"), PlistValue(int64_t(1))}));
    EXPECT_TRUE(laaConvert(&mixed, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Input must be string or array of strings"));

    setMorphanToolPath(dir.filePath("nothing-here"));
    const PlistDict args = laaArguments(kLAmr, PlistValue("漢字"));
    EXPECT_TRUE(laaConvert(&args, &error).isNull());
    EXPECT_EQ(error, QStringLiteral("Morphan not found"));
    EXPECT_FALSE(laaIsAvailable(&args, &error));
}

TEST_F(MorphanClient, AReplyInChunksIsAssembledAndTheNextStaysBuffered)
{
    // "12\n", then twelve bytes in three pieces, then the start of another reply.
    setMorphanToolPath(
        writeTool("chunks", readRequestShell() +
                                QStringLiteral("read_request\n"
                                               "printf '12\\n'; sleep 0.2; printf 'abcd'; sleep 0.2; printf 'efgh';"
                                               " sleep 0.2; printf 'ijkl5\\nxy'\n"
                                               "sleep 30\n")));
    ZMorphanTask* task = morphanTask(true);
    ASSERT_NE(task, nullptr);
    QByteArray reply;
    ASSERT_TRUE(task->sendRequest("<request/>", &reply));
    EXPECT_EQ(reply, QByteArray("abcdefghijkl"));
    // The following reply's header was read and its first bytes wait for the rest.
    QElapsedTimer t;
    t.start();
    while (task->replyBuffer().size() < 2 && t.elapsed() < 3000)
        pumpEventsWhileWaiting(true);
    EXPECT_EQ(task->expectedLength(), 5);
    EXPECT_EQ(task->replyBuffer(), QByteArray("xy"));
}

TEST_F(MorphanClient, ErrorRepliesBecomeTheirTexts)
{
    const struct {
        PlistValue code;
        QString text;
    } cases[] = {
        {PlistValue(uint64_t(4294960305u)), QStringLiteral("Text is too long")},  // -6991
        {PlistValue(uint64_t(4294960306u)), QStringLiteral("Can't convert")},     // -6990
        {PlistValue(uint64_t(4294960296u)), QStringLiteral("Can't convert")},     // -7000
        {PlistValue(uint64_t(4294960295u)), QStringLiteral("Error code = -7001")},
        {PlistValue(uint64_t(4294965581u)), QStringLiteral("Error code = -1715")},
        {PlistValue(int64_t(-6986)), QStringLiteral("Can't convert")},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString reply = writeReply(QStringLiteral("reply%1").arg(n), PlistDict{{"error", c.code}});
        setMorphanToolPath(
            writeTool(QStringLiteral("errtool%1").arg(n++),
                      readRequestShell() +
                          QStringLiteral("while read_request; do stat -c %s '%1'; cat '%1'; done\n").arg(reply)));
        QString error;
        EXPECT_FALSE(
            runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("x")}, false, &error));
        EXPECT_EQ(error, c.text);
    }
    // An "error" of 0 beside a list is a success; a list with a non-string is a bad reply.
    const QString ok =
        writeReply("ok", PlistDict{{"error", PlistValue(0)}, {"list", PlistValue(PlistArray{PlistValue("よみ")})}});
    setMorphanToolPath(
        writeTool("oktool", readRequestShell() +
                                QStringLiteral("while read_request; do stat -c %s '%1'; cat '%1'; done\n").arg(ok)));
    QString error;
    const std::optional<QStringList> readings =
        runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("読")}, false, &error);
    ASSERT_TRUE(readings);
    EXPECT_EQ(*readings, QStringList{QStringLiteral("よみ")});
    const QString bad = writeReply("bad", PlistDict{{"list", PlistValue(PlistArray{PlistValue(1)})}});
    setMorphanToolPath(
        writeTool("badtool", readRequestShell() +
                                 QStringLiteral("while read_request; do stat -c %s '%1'; cat '%1'; done\n").arg(bad)));
    EXPECT_FALSE(runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("読")}, false, &error));
    EXPECT_EQ(error, QStringLiteral("Bad reply format"));
}

TEST_F(MorphanClient, BrokenRepliesFailAndTheNextRequestStartsAfresh)
{
    const QString good = writeReply("good", PlistDict{{"list", PlistValue(PlistArray{PlistValue("よみ")})}});
    const QString late = writeReply("late", PlistDict{{"list", PlistValue(PlistArray{PlistValue("おそい")})}});
    // The first process stalls 11 s before answering; every later one answers at once.
    const QString marker = dir.filePath("started");
    setMorphanToolPath(writeTool(
        "stall",
        readRequestShell() +
            QStringLiteral("if [ ! -e '%1' ]; then touch '%1'; read_request; sleep 11; stat -c %s '%2'; cat '%2'; fi\n"
                           "while read_request; do stat -c %s '%3'; cat '%3'; done\n")
                .arg(marker, late, good)));
    QString error;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("x")}, false, &error));
    EXPECT_EQ(error, QStringLiteral("Bad reply format"));
    EXPECT_GE(t.elapsed(), 9500);
    EXPECT_LT(t.elapsed(), 10900) << "the wait ends at 10 s";
    // The next request gets its own readings, not the late ones of the stalled request.
    const std::optional<QStringList> next =
        runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("読")}, false, &error);
    ASSERT_TRUE(next) << error.toStdString();
    EXPECT_EQ(*next, QStringList{QStringLiteral("よみ")});

    // A short reply (announced 500 bytes, then the end) and a header that is no number.
    const struct {
        const char* name;
        QString body;
    } broken[] = {
        {"short", QStringLiteral("read_request; printf '500\\n<plist>'; exit 0\n")},
        {"letters", QStringLiteral("read_request; printf 'xyz\\n'; sleep 30\n")},
        {"failing", QStringLiteral("read_request; exit 3\n")},
    };
    for (const auto& b : broken) {
        setMorphanToolPath(writeTool(QString::fromLatin1(b.name), readRequestShell() + b.body));
        t.restart();
        EXPECT_FALSE(
            runMorphanRequest(QStringLiteral("JapaneseMorphemeAnalysis"), {QStringLiteral("x")}, false, &error))
            << b.name;
        EXPECT_EQ(error, QStringLiteral("Bad reply format")) << b.name;
        EXPECT_LT(t.elapsed(), 5000) << b.name << ": no wait for the time-out";
    }
}

}  // namespace
