// The output buffer of the transfer: what reaches the file when, what a scan counts, and what a
// write error does.
#include "XferTestSupport.h"

#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

using namespace zxfer;

TEST(FileBuff, FlushesItsFullBufferBeforeTheNextByte)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/out.xfer";
    writeFile(path, "old contents");
    ZFileBuff buffer(ZBFileRef::fileRefWithPath(path));
    EXPECT_EQ(buffer.capacity(), 2048u);
    buffer.open();
    EXPECT_EQ(QFileInfo(path).size(), 0);  // emptied when opened

    // Exactly the capacity: a full buffer alone must not cause a write. Only the next byte sends
    // the 2048 bytes out, leaving 1 in the buffer, while total() goes on to 2049.
    const QByteArray block(2048, 'a');
    buffer.write(block);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(buffer.length(), 2048u);
    buffer.write("b", 1);
    EXPECT_EQ(QFileInfo(path).size(), 2048);
    EXPECT_EQ(buffer.length(), 1u);
    EXPECT_EQ(buffer.total(), 2049u);

    // A write longer than the buffer goes out in pieces of the buffer's size.
    buffer.write(QByteArray(5000, 'c'));
    EXPECT_EQ(buffer.capacity(), 2048u);
    // Brings out what is still held. Of the 5001 bytes pending after the long write, two full
    // buffers make 4096, so 905 are left over; the total is 2049 + 5000 = 7049.
    buffer.finish();
    EXPECT_FALSE(buffer.isOpen());
    EXPECT_EQ(readFile(path), block + "b" + QByteArray(5000, 'c'));
    EXPECT_EQ(buffer.total(), 7049u);
}

TEST(FileBuff, AScanCountsWhatATransferWouldWrite)
{
    QString source;
    // About a hundred buffers' worth of text, with a comment line after every seventh line so that
    // written and dropped records alternate. The Japanese characters take two bytes each in the
    // target encoding, so counting characters would give wrong positions.
    for (int i = 0; source.size() < 200 * 1024; ++i)
        source += QStringLiteral("第%1行 line %1 ").arg(i) + (i % 7 == 0 ? "\n% comment\n" : "\n");

    XferFixture fx;
    ZXferContext context;
    initXferContext(
        &context, fx.rec(kJobTransfersStyles, kCFStringEncodingDOSJapanese),
        [source] {
            return ZStyledText{source, nullptr};
        },
        kXferModeScan);
    ZBXferResult result;
    // A scan returns false even when it succeeds; the null error key is what tells it from a
    // failure.
    EXPECT_FALSE(writeTransferFile(context, result, nullptr));
    EXPECT_TRUE(result.bookErr().key.isNull());
    EXPECT_FALSE(QFileInfo::exists(fx.pathOf("main.xfer")));
    const uint64_t counted = fx.book->counter().back().endPos;
    // A copy, because the transfer below fills the same book's counter anew.
    const std::vector<SXferCount> scanRecords = fx.book->counter();

    const std::optional<QByteArray> written =
        fx.transfer(ZStyledText{source, nullptr}, kJobTransfersStyles, kCFStringEncodingDOSJapanese);
    ASSERT_TRUE(written);
    EXPECT_EQ(uint64_t(written->size()), counted);
    ASSERT_EQ(fx.book->counter().size(), scanRecords.size());
    for (size_t i = 0; i < scanRecords.size(); ++i) {
        EXPECT_EQ(fx.book->counter()[i].outputPos, scanRecords[i].outputPos);
        EXPECT_EQ(fx.book->counter()[i].endPos, scanRecords[i].endPos);
    }
}

TEST(FileBuff, AFileThatCannotBeOpenedIsAnError)
{
    QTemporaryDir dir;
    ZFileBuff buffer(ZBFileRef::fileRefWithPath(dir.path() + "/no/such/folder/x.xfer"));
    try {
        // The constructor stands outside the try block: the error has to come from open().
        buffer.open();
        FAIL() << "opened";
    } catch (const ZError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("Typeset.XferWrite"));
    }
}

// A transfer whose file refuses bytes is shown once and fails; the partial file is never
// handed on as a transfer.
TEST(FileBuff, AWriteErrorFailsTheTransfer)
{
    RecordingPresenter presenter;
    XferFixture fx;
    QString source;
    for (int i = 0; i < 20000; ++i)
        source += QStringLiteral("line %1 of the source\n").arg(i);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with an error that the buffer can report.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Eight buffers of 2048 bytes fit, while the source is over 400,000 bytes. Only the soft limit
    // is lowered, so it can be raised again.
    small.rlim_cur = 16384;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<QByteArray> out = fx.transfer(source);
    // Restored before the checks, since a failing ASSERT returns at once and would leave the limit
    // on the whole test process. The limit goes first, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(out.has_value());
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_TRUE(presenter.alerts[0].contains("main.xfer")) << presenter.alerts[0].toStdString();
    EXPECT_LE(QFileInfo(fx.pathOf("main.xfer")).size(), 16384);
}
