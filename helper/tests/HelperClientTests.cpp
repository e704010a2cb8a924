// The built helper programs started through the client, as root.
#include "PlistCodec.h"
#include "ZBHelperConfig.h"
#include "ZBSMJob.h"
#include "ZBSMJobWire.h"
#include "TestApp.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ztest::ensureApp;
using ztest::readFile;
using ztest::writeFile;

// Runs the built helper programs through the client class and checks both the result of each call
// and the reply kept in lastReply(). SetUp builds a TeX tree, helper folder and policy folder in a
// temporary place and writes a configuration naming them. The started program finds that file
// through an inherited environment variable, so the variable must be set before a job starts it.
class HelperClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test needs its own check
        // for root.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the client starts the helper directly only as root";
        ensureApp();
        ASSERT_TRUE(mDir.isValid());
        // The temporary folder may itself be reached through a link. The helper refuses linked
        // paths and some errors quote the path, so everything is built on the resolved one.
        root = QFileInfo(mDir.path()).canonicalFilePath();
        tree = root + "/texmf";
        writeFile(tree + "/tex/latex/zb/zbtest.sty", "% test");
        // mktexlsr rewrites only a database that carries its header line.
        writeFile(tree + "/ls-R",
                  "% ls-R -- filename database for kpathsea; do not change this line.\n./stale:\nold.sty\n");
        writeFile(root + "/ZTeXInputs/ztex.sty", "z");
        QDir().mkpath(root + "/helpers");
        QDir().mkpath(root + "/policies");
        // TeXBin is the system's real folder, so the real mktexlsr runs, but the only tree it is
        // given is the one made here.
        const PlistDict config{{"TeXBin", "/usr/bin"},
                               {"TeXTrees", PlistArray{tree}},
                               {"ZTeXInputs", root + "/ZTeXInputs"},
                               {"HelperFolder", root + "/helpers"},
                               {"PolicyFolder", root + "/policies"}};
        ASSERT_TRUE(writePlistFile(config, root + "/config.plist", PlistFormat::XML));
        qputenv(kHelperTestConfigVariable, QFile::encodeName(root + "/config.plist"));
        useHelper(ZBHelperKind::Editor);
    }
    // Runs after a skip or a failed SetUp too. The variable and the helper choice belong to the
    // whole process and would otherwise reach the next test.
    void TearDown() override
    {
        qunsetenv(kHelperTestConfigVariable);
        useHelper(ZBHelperKind::Editor);
    }
    // The label is also the program's file name in the build folder, so both settings must change
    // together. They are static in ZBSMJob and outlive a single job.
    static void useHelper(ZBHelperKind kind)
    {
        const QString label = ZBHelperConfig::label(kind);
        ZBSMJob::setHelperLabel(label);
        ZBSMJob::setApplicationHelperPath(QStringLiteral(ZB_HELPER_BIN_DIR "/") + label);
    }
    // Gives an empty string both when there is no reply and when the reply has no error, so only a
    // comparison with a non-empty text proves that a reply came.
    static QString replyError(const ZBSMJob& job)
    {
        const QString* e = job.lastReply() ? job.lastReply()->string_ForKey("error") : nullptr;
        return e ? *e : QString();
    }

    QTemporaryDir mDir;
    QString root;
    QString tree;
};

TEST_F(HelperClientTest, MktexlsrRebuildsTheTreeKnownToTheHelper)
{
    auto job = ZBSMJob::smJob();
    EXPECT_TRUE(job->mktexlsrAtBins_panelTitle({"/usr/bin"}, "Rebuilding"));
    const QByteArray lsR = readFile(tree + "/ls-R");
    // old.sty stood only in the prepared database and zbtest.sty only on disk, so the two checks
    // together show a real rebuild and not an appended entry.
    EXPECT_FALSE(lsR.contains("old.sty"));
    EXPECT_TRUE(lsR.contains("zbtest.sty"));

    // Another bin folder is not the system's TeX: nothing runs.
    EXPECT_FALSE(job->mktexlsrAtBins_panelTitle({root}, "Rebuilding"));
    EXPECT_EQ(replyError(*job), QStringLiteral("TeX bin folder is not the system's: %1").arg(root));
}

TEST_F(HelperClientTest, PermissionRefusesLinksAndRoundTrips)
{
    writeFile(root + "/target.tex", "t");
    ::chmod(QFile::encodeName(root + "/target.tex").constData(), 0644);
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/target.tex").constData(),
                        QFile::encodeName(root + "/link.tex").constData()),
              0);
    auto job = ZBSMJob::smJob();
    EXPECT_FALSE(job->setPermissionOfFile_mode(root + "/link.tex", 0600));
    EXPECT_EQ(replyError(*job), QStringLiteral("\u201C%1/link.tex\u201D is a symbolic link.").arg(root));
    struct stat st;
    // The target is checked because a chmod that followed the link would show up there, as 0600 in
    // place of 0644.
    ASSERT_EQ(::stat(QFile::encodeName(root + "/target.tex").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_TRUE(job->setPermissionOfFile_mode(root + "/target.tex", 0600));
    ASSERT_EQ(::stat(QFile::encodeName(root + "/target.tex").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(job->test_ChMod());
}

TEST_F(HelperClientTest, RemoveOldsWithAPathRemovesNothing)
{
    // Joined to the helper and policy folders, "../victim" would lead to these two files:
    // helpers/../victim and policies/../victim.policy both end in the root folder.
    writeFile(root + "/victim", "keep");
    writeFile(root + "/victim.policy", "keep");
    writeFile(root + "/helpers/Morvane.SMJobHelper", "old");
    auto job = ZBSMJob::smJob();
    EXPECT_FALSE(job->removeOldHelper("../victim"));
    EXPECT_TRUE(QFile::exists(root + "/victim"));
    EXPECT_TRUE(QFile::exists(root + "/victim.policy"));
    EXPECT_TRUE(QFile::exists(root + "/helpers/Morvane.SMJobHelper"));

    EXPECT_TRUE(job->removeOldHelper("Morvane.SMJobHelper"));
    EXPECT_FALSE(QFile::exists(root + "/helpers/Morvane.SMJobHelper"));
}

TEST_F(HelperClientTest, EachHelperKnowsOnlyItsOwnCommands)
{
    useHelper(ZBHelperKind::Previewer);
    auto job = ZBSMJob::smJob();
    EXPECT_FALSE(job->mktexlsrAtBins_panelTitle({"/usr/bin"}, "Rebuilding"));
    EXPECT_EQ(replyError(*job), "Invalid command.");
    // texbin is valid here, so the error can only come from the missing embed type.
    EXPECT_FALSE(job->processRequest_withObserver({{"command", "kanjiembed"}, {"texbin", "/usr/bin"}, {"log", true}},
                                                  std::make_shared<ZBSMJobObserver>()));
    EXPECT_EQ(replyError(*job), "embed type is not specified.");
    // The client's log starts with the command name when the request asks for a log.
    ASSERT_TRUE(job->lastReply()->string_ForKey("log"));
    EXPECT_TRUE(job->lastReply()->string_ForKey("log")->startsWith("kanjiembed"));
}

TEST_F(HelperClientTest, AHelperThatDiesGivesAnErrorReply)
{
    // Takes the request's first bytes, then ends without answering.
    writeFile(root + "/dying", "#!/bin/sh\nhead -c 4 >/dev/null\nexit 0\n");
    ::chmod(QFile::encodeName(root + "/dying").constData(), 0755);
    // The four bytes the script reads are just the length prefix of the frame, so the client loses
    // its peer in the middle of a request.
    ZBSMJob::setApplicationHelperPath(root + "/dying");
    auto job = ZBSMJob::smJob();
    EXPECT_FALSE(job->removeOldHelper("Morvane.SMJobHelper"));
    // The script writes nothing, so this reply is made up on the client's side.
    EXPECT_EQ(replyError(*job), "SMJobHelper ended without a reply.");
    ASSERT_TRUE(job->lastReply()->string_ForKey("log"));
    EXPECT_TRUE(job->lastReply()->string_ForKey("log")->startsWith("\n"));

    // A helper that cannot start sends nothing and gives false at once.
    ZBSMJob::setApplicationHelperPath(root + "/no-such-helper");
    EXPECT_FALSE(job->removeOldHelper("Morvane.SMJobHelper"));
    // The reply of the previous call must not linger, or a caller would take the old error for the
    // new one.
    EXPECT_FALSE(job->lastReply());
}

// A property list nested far too deep, as a whole frame (15 MB, under the frame limit) and as
// the request inside a well-formed message: the helper answers each with its error and goes
// on serving the next request.
TEST_F(HelperClientTest, DeeplyNestedFramesGetAnErrorAndTheHelperServesOn)
{
    // Writes the length in big-endian order: 15000029 is 0x00E4E1DD and gives the bytes 00 E4 E1
    // DD. It is done by hand because encodeHelperFrame is given a dictionary, while this frame is
    // raw text.
    auto lengthPrefix = [](qsizetype n) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(uint32_t(n) >> (24 - 8 * i));
        return b;
    };
    const int depth = 1000000;
    const QByteArray deepFrame = "<plist version=\"1.0\">" + QByteArray("<array>").repeated(depth) +
                                 QByteArray("</array>").repeated(depth) + "</plist>";
    ASSERT_LT(uint32_t(deepFrame.size()), kHelperFrameLimit);
    // Each level takes 7 bytes to open and 8 to close, so a million levels and the 29 bytes of the
    // plist tags make 15000029.
    ASSERT_GT(deepFrame.size(), 15000000);
    // These dictionaries are never closed, so the request is cut short as well as deep. It travels
    // as data inside a valid frame and is only parsed in a second step.
    const QByteArray deepRequest = QByteArray("<dict><key>a</key>").repeated(200000);
    QByteArray stream = lengthPrefix(deepFrame.size()) + deepFrame;
    stream += encodeHelperFrame(PlistDict{{"request", deepRequest}});
    PlistDict good;
    // The good request goes last: its answer shows that both bad frames were used up exactly and
    // the stream is still in step. Without a helper name removeolds removes nothing and succeeds.
    ASSERT_TRUE(setPlistAsXPCData(good, QStringLiteral("request"), PlistDict{{"command", "removeolds"}}));
    stream += encodeHelperFrame(good);

    QProcess helper;
    helper.start(QStringLiteral(ZB_HELPER_BIN_DIR "/Morvane.SMJobHelper2"), QStringList());
    ASSERT_TRUE(helper.waitForStarted(10000));
    helper.write(stream);
    // The helper serves until its input closes, so without this the wait below would run into its
    // timeout. QProcess still sends what is pending before it closes the channel.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(120000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);

    ZBHelperFrameReader reader;
    reader.append(helper.readAllStandardOutput());
    std::vector<PlistDict> replies;
    PlistDict message;
    while (reader.next(&message) == ZBHelperFrameReader::Status::Message) {
        const auto reply = plistFromXPCData(message, QStringLiteral("reply"));
        ASSERT_TRUE(reply);
        replies.push_back(*reply);
    }
    // One reply for each frame, in the order sent. The indexing below relies on this count.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(*replies[0].string_ForKey("error"), "Request not found.");
    EXPECT_EQ(*replies[1].string_ForKey("error"), "Request not found.");
    EXPECT_FALSE(replies[2].contains("error"));
    EXPECT_TRUE(replies[2].contains("response"));
}

TEST(HelperProgramTest, ProgramsCarryTheirVersion)
{
    // The numbers repeat ZB_HELPER_VERSION in HelperMain.cpp and must be changed together with it.
    // They are read from the information list embedded in the program file.
    EXPECT_EQ(bundleVersionOfURL(ZB_HELPER_BIN_DIR "/Morvane.SMJobHelper2"), 6022051);
    EXPECT_EQ(bundleVersionOfURL(ZB_HELPER_BIN_DIR "/Galvora.SMJobHelper"), 5022030);
    // A program without the embedded list and a file that does not exist both give 0.
    EXPECT_EQ(bundleVersionOfURL("/bin/true"), 0);
    EXPECT_EQ(bundleVersionOfURL("/no/such/file"), 0);
    EXPECT_EQ(helperFilePaths("Morvane.SMJobHelper2"),
              (QStringList{"/usr/share/polkit-1/actions/Morvane.SMJobHelper2.policy",
                           "/usr/local/libexec/ztexsuite/Morvane.SMJobHelper2"}));
}

}  // namespace
