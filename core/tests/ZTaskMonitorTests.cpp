// Monitors decoding real process output: platex on a Japanese document, and a child that
// writes Shift-JIS in chunks cut inside characters.
#include "EncodingConversion.h"
#include "ZBTaskController.h"
#include "ZProcessEnv.h"
#include "TestApp.h"
#include "ZTaskMonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using ztest::ensureApp;
using ztest::waitUntil;

namespace {

// Gives the Shift-JIS bytes of a UTF-8 literal, in which kanji and kana take two bytes and ASCII
// letters one.
QByteArray sjisBytes(const char* utf8)
{
    return encodeText(QString::fromUtf8(utf8), kCFStringEncodingDOSJapanese).bytes;
}

// A monitor that owns its process and keeps each output call for later inspection. The accessors
// open the two inherited buffers to the tests.
class RecordingMonitor : public ZTaskMonitor {
public:
    explicit RecordingMonitor(std::unique_ptr<ZNSTask> process) : mOwned(std::move(process))
    {
        // The base class reaches the process through mProcess, while mOwned is what keeps it
        // alive.
        mProcess = mOwned.get();
    }
    // The entry is stored before the hook runs, so the hook already sees it in outputs.
    void output(const QString& outText, const QString& errText) override
    {
        outputs.push_back({outText, errText});
        if (onOutput)
            onOutput();
    }
    // A count, not a flag, so that an end reported twice is noticed.
    void finished() override { ++finishedCount; }
    const ZTaskBuffer& out() const { return mStdout; }
    const ZTaskBuffer& err() const { return mStderr; }

    struct Output {
        QString out, err;
    };
    std::vector<Output> outputs;
    int finishedCount = 0;
    std::function<void()> onOutput;

private:
    std::unique_ptr<ZNSTask> mOwned;
};

}  // namespace

TEST(ZTaskBuffer, CharactersCutBetweenChunksComeWhole)
{
    const QByteArray all = sjisBytes("漢字テキスト：かな交じりabc日本");
    // Tries each cut that leaves both parts non-empty. The text mixes two-byte and one-byte
    // characters, so some cuts split a character and others fall between two.
    for (qsizetype cut = 1; cut < all.size(); ++cut) {
        ZTaskBuffer buffer;
        const QByteArray first = all.left(cut), second = all.mid(cut);
        const QString a = buffer.decode(&first, false);
        // U+FFFD is the replacement character, which would appear if half a character were decoded
        // instead of held back.
        EXPECT_FALSE(a.contains(QChar(0xFFFD)));
        const QString b = buffer.decode(&second, false);
        const QByteArray end;
        const QString c = buffer.decode(&end, false);
        // The pieces are compared after joining, so it does not matter which call hands over the
        // character that was cut.
        EXPECT_EQ(a + b + c, QString::fromUtf8("漢字テキスト：かな交じりabc日本")) << "cut " << cut;
        EXPECT_EQ(buffer.text(), a + b + c);
        EXPECT_TRUE(buffer.pendingBytes().isEmpty());
    }
}

TEST(ZTaskBuffer, FlushesAndEnds)
{
    ZTaskBuffer buffer;
    EXPECT_TRUE(buffer.decode(nullptr, false).isNull());
    EXPECT_TRUE(buffer.decode(nullptr, true).isNull());  // nothing pending
    const QByteArray lead("ok\x93", 3);                  // a lone lead byte at the end
    // 0x93 begins a two-byte character, so it is kept as pending and just the two letters come
    // out.
    EXPECT_EQ(buffer.decode(&lead, false), QStringLiteral("ok"));
    EXPECT_EQ(buffer.pendingBytes(), QByteArray("\x93", 1));
    // Without new data and without the end flag, the pending byte stays where it is.
    EXPECT_TRUE(buffer.decode(nullptr, false).isNull());
    // The end of the stream decodes what is pending as it is.
    const QString last = buffer.decode(nullptr, true);
    // What a lone lead byte turns into is left open; the test asks just for some text, and that
    // the length grows by it.
    EXPECT_FALSE(last.isEmpty());
    EXPECT_TRUE(buffer.pendingBytes().isEmpty());
    EXPECT_EQ(buffer.length(), 2 + last.size());
    buffer.append(QString());
    buffer.append(QStringLiteral("!"));
    EXPECT_TRUE(buffer.text().endsWith(QLatin1Char('!')));
    // The reference is to the stored text itself, so clearing it empties the buffer.
    buffer.mutableText().clear();
    EXPECT_EQ(buffer.length(), 0);
    const QByteArray more("\x8a", 1);
    buffer.decode(&more, false);
    // The pending byte has to go along with the text, or it would be joined to the first byte of
    // the next chunk.
    buffer.clear();
    EXPECT_TRUE(buffer.text().isEmpty());
    EXPECT_TRUE(buffer.pendingBytes().isEmpty());
}

// Each chunk is written only after the monitor has heard the one before, so the cuts fall
// exactly where the test puts them: inside characters.
TEST(ZTaskMonitor, ShiftJISInChunksCutInsideCharacters)
{
    ensureApp();
    QTemporaryDir dir;
    const QString expected = QString::fromUtf8("吾輩は猫である。名前はまだ無い。\nどこで生れたか");
    const QByteArray all = encodeText(expected, kCFStringEncodingDOSJapanese).bytes;
    // The text has 47 bytes: 16 characters of two bytes, a line feed and 7 more characters. Cuts
    // at 1, 5, 13 and 46 split a character, while 6 and 30 fall between two.
    const std::vector<qsizetype> cuts = {1, 5, 6, 13, 30, all.size() - 1};  // 1 cuts after a lead byte
    QString script;
    qsizetype from = 0;
    int chunk = 0;
    for (qsizetype to : cuts) {
        QString octal;
        // Each byte is written as three octal digits, 0x8c as \214 for example. A trail byte that
        // equals a backslash therefore has no special meaning to the shell or printf.
        for (qsizetype i = from; i < to; ++i)
            octal += QStringLiteral("\\%1").arg(uint(uchar(all[i])), 3, 8, QLatin1Char('0'));
        // After each chunk the child waits for a file named after the chunk's number. The octal
        // text holds no percent sign, so the second arg call replaces nothing but its own marker.
        script +=
            QStringLiteral("printf '%1'; while [ ! -e \"$0/%2\" ]; do sleep 0.01; done; ").arg(octal).arg(++chunk);
        from = to;
    }
    // The tail is the seventh chunk and has no wait after it, so the child ends by itself. Seven
    // chunks and the end make the eight outputs expected below.
    QString tail;
    for (qsizetype i = from; i < all.size(); ++i)
        tail += QStringLiteral("\\%1").arg(uint(uchar(all[i])), 3, 8, QLatin1Char('0'));
    script += QStringLiteral("printf '%1'").arg(tail);

    auto task = std::make_unique<ZNSTask>(QStringLiteral("/bin/sh"));
    // The argument after the script becomes $0 in the shell, which is how the script finds the
    // folder with the flag files.
    task->addArgs(QStringLiteral("-c"), script, dir.path());
    // Taken before ownership moves into the monitor, because the test still has to launch the
    // process.
    ZNSTask* process = task.get();
    RecordingMonitor monitor(std::move(task));
    int dataEvents = 0;
    // The first output creates file 1, which releases the first wait, and so on. Without these
    // files the child would wait until the deadline.
    monitor.onOutput = [&] {
        QFile flag(dir.filePath(QString::number(++dataEvents)));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
    };
    // Observation starts before the launch so that neither early output nor a quick end is missed.
    monitor.observeTask(process, kTaskStdout | kTaskStderr | kTaskTermination);
    ASSERT_TRUE(process->launch());
    ASSERT_TRUE(waitUntil([&] { return monitor.finishedCount > 0; }));

    EXPECT_EQ(monitor.out().text(), expected);
    EXPECT_EQ(monitor.finishedCount, 1);
    // One output per chunk and one for the end; the first chunk was only a lead byte.
    ASSERT_GE(monitor.outputs.size(), cuts.size() + 2);
    // Empty but not null means that bytes arrived without completing a character. The null error
    // text means that this stream had nothing to report.
    EXPECT_TRUE(monitor.outputs.front().out.isEmpty());
    EXPECT_FALSE(monitor.outputs.front().out.isNull());
    EXPECT_TRUE(monitor.outputs.front().err.isNull());
    QString joined;
    for (const auto& o : monitor.outputs) {
        EXPECT_FALSE(o.out.contains(QChar(0xFFFD)));
        joined += o.out;
    }
    EXPECT_EQ(joined, expected);
}

TEST(ZTaskMonitor, PlatexConsoleThroughAMonitor)
{
    ensureApp();
    if (!isExecutableTool(QStringLiteral("/usr/bin/platex")))
        GTEST_SKIP() << "platex is not installed";
    QTemporaryDir dir;
    const QString doc = QString::fromUtf8("\\documentclass{jarticle}\n"
                                          "\\begin{document}\n"
                                          "\\typeout{日本語のメッセージ：漢字とかな}\n"
                                          "吾輩は猫である。\n"
                                          "\\end{document}\n");
    QFile f(dir.filePath(QStringLiteral("doc.tex")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The source is stored in Shift-JIS to match the -kanji option passed below.
    f.write(encodeText(doc, kCFStringEncodingDOSJapanese).bytes);
    f.close();

    // A TeX pass runs in its job's folder with the console in the job's encoding.
    const QString oldDir = currentDirectoryPath();
    // An unset variable reads as null, and setting null removes it, so the restore below also
    // brings back the unset state.
    const QString oldLang = environmentString(QStringLiteral("LANG"));
    const QString oldAll = environmentString(QStringLiteral("LC_ALL"));
    ASSERT_TRUE(changeCurrentDirectory(dir.path()));
    // The child inherits the environment, so the locale has to be in place before the launch.
    setEnvironmentString(QStringLiteral("LANG"), QStringLiteral("ja_JP.SJIS"));
    setEnvironmentString(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.SJIS"));

    auto task = std::make_unique<ZNSTask>(QStringLiteral("/usr/bin/platex"));
    task->addArgs(QStringLiteral("-kanji=sjis"), QStringLiteral("-interaction=nonstopmode"), QStringLiteral("doc.tex"));
    ZNSTask* process = task.get();
    RecordingMonitor monitor(std::move(task));
    monitor.observeTask(process, kTaskStdout | kTaskStderr | kTaskTermination);
    // The results are kept and checked later. A failing ASSERT returns at once and would leave the
    // folder and locale changed for the tests that follow.
    const bool launched = process->launch();
    const bool ended = launched && waitUntil([&] { return monitor.finishedCount > 0; });

    // This also moves the process out of the temporary folder before that is removed.
    changeCurrentDirectory(oldDir);
    setEnvironmentString(QStringLiteral("LANG"), oldLang);
    setEnvironmentString(QStringLiteral("LC_ALL"), oldAll);
    ASSERT_TRUE(launched);
    ASSERT_TRUE(ended);
    // Give late events a chance: the end must still be the only one.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const QString console = monitor.out().text();
    EXPECT_TRUE(console.contains(QString::fromUtf8("日本語のメッセージ：漢字とかな"))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("Output written on doc.dvi"))) << console.toStdString();
    EXPECT_EQ(monitor.finishedCount, 1);
    // Starts at -1 so that the 0 checked below must come from the process.
    int status = -1;
    process->getRunningAndStatus(nullptr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("doc.dvi"))));
}

// A prompt without a line feed after a second of silence: the monitor reports the wait.
TEST(ZTaskMonitor, IdleFlushSeesAPrompt)
{
    ensureApp();
    QTemporaryDir dir;
    auto task = std::make_unique<ZNSTask>(QStringLiteral("/bin/sh"));
    // The child prints a full line, then a prompt without a line feed and the byte \223, which is
    // 0x93, a lone lead byte. It then stays alive until the file named go appears.
    task->addArgs(QStringLiteral("-c"),
                  QStringLiteral("printf 'line\\n? \\223'; while [ ! -e \"$0/go\" ]; do sleep 0.01; done"), dir.path());
    ZNSTask* process = task.get();
    RecordingMonitor monitor(std::move(task));
    monitor.observeTask(process, kTaskStdout | kTaskTermination);
    EXPECT_FALSE(monitor.idleFlush());  // not running yet: nothing to flush
    ASSERT_TRUE(process->launch());
    ASSERT_TRUE(waitUntil([&] { return monitor.out().text().endsWith(QStringLiteral("? ")); }));
    // The prompt's text is already out while the incomplete character is still held back.
    EXPECT_EQ(monitor.out().pendingBytes(), QByteArray("\x93", 1));
    // The call returns false until the silence has lasted long enough, so it is repeated;
    // waitUntil wakes at least every 50 ms.
    ASSERT_TRUE(waitUntil([&] { return monitor.idleFlush(); }));
    // The flush decodes the held byte without waiting for its second half, although the process is
    // still running.
    EXPECT_TRUE(monitor.out().pendingBytes().isEmpty());
    EXPECT_TRUE(monitor.out().text().startsWith(QStringLiteral("line\n? ")));
    QFile go(dir.filePath(QStringLiteral("go")));
    // Creating the file ends the child's loop; its content does not matter.
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(waitUntil([&] { return monitor.finishedCount == 1; }));
    EXPECT_FALSE(monitor.idleFlush());  // its output has ended
}
