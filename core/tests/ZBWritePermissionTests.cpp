/*
 * Checks on real files in a temporary folder that write permission is repaired with only the
 * needed mode bits, and that the user is asked before anything changes. makeFile sets owner, group
 * and mode, the repair runs, and modeOf reads the result back from disk. The fixture installs a
 * scripted alert interface: it records what was asked, and its preset answer decides whether the
 * repair goes on.
 */
#include "ZBWritePermission.h"

#include "ZBSMJob.h"
#include "ZError.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class AnsweringInterface : public ZBSMJobInterface {
public:
    int answer = 1000;
    QString lastTemplate;
    QString lastParam;
    int runAlertTemplate(const QString& templateName, const QString& informationParam) override
    {
        lastTemplate = templateName;
        lastParam = informationParam;
        return answer;
    }
    std::shared_ptr<ZBSMJobObserverProtocol> makeRunningPanel(const QString&) override { return nullptr; }
};

// Masks off the file type, so 0100644 comes back as 0644. A failed stat gives mode_t(-1), which no
// masked mode can equal.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

ZBFileRefPtr makeFile(const QString& path, mode_t mode, uid_t uid, gid_t gid)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray p = QFile::encodeName(path);
    // The mode is set last, so neither the umask at creation nor chown, which may clear mode bits,
    // alters it.
    EXPECT_EQ(::chown(p.constData(), uid, gid), 0);
    EXPECT_EQ(::chmod(p.constData(), mode), 0);
    return ZBFileRef::fileRefWithPath(path);
}

class WritePermissionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to make files of other users";
        ASSERT_TRUE(dir.isValid());
        setSMJobInterface(&ui);
    }
    // The interface is held by pointer, so it is reset before ui is destroyed.
    void TearDown() override { setSMJobInterface(nullptr); }
    QTemporaryDir dir;
    AnsweringInterface ui;
};

TEST_F(WritePermissionTest, AddsOnlyTheBitsThisUserNeeds)
{
    const uid_t other = 54321;
    const ZBFileRefPtr own = makeFile(dir.filePath("own.tex"), 0444, ::getuid(), 54321);
    const ZBFileRefPtr group = makeFile(dir.filePath("group.tex"), 0444, other, ::getgid());
    // Root passes a plain access check on any of these files, so the refusal for this one has to
    // come from its owner, group and mode bits.
    const ZBFileRefPtr foreign = makeFile(dir.filePath("foreign.tex"), 0444, other, 54321);
    const ZBFileRefPtr open = makeFile(dir.filePath("open.tex"), 0666, other, 54321);

    EXPECT_TRUE(repairWritePermission(own));
    EXPECT_EQ(modeOf(own->filePath()), mode_t(0644));
    EXPECT_TRUE(repairWritePermission(group));
    // Group write brings owner write along: 0444 | 0220 is 0664.
    EXPECT_EQ(modeOf(group->filePath()), mode_t(0664));
    // Write for everyone is never added.
    EXPECT_FALSE(repairWritePermission(foreign));
    EXPECT_EQ(modeOf(foreign->filePath()), mode_t(0444));
    EXPECT_TRUE(repairWritePermission(open));
    EXPECT_EQ(modeOf(open->filePath()), mode_t(0666));
    EXPECT_FALSE(repairWritePermission(ZBFileRef::fileRefWithPath(dir.filePath("missing"))));
}

TEST_F(WritePermissionTest, AsksFirstAndCoversTheFolder)
{
    const QString folder = dir.filePath("docs");
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0555), 0);
    const ZBFileRefPtr file = makeFile(folder + "/paper.tex", 0444, ::getuid(), ::getgid());

    // 1001 cancels: a silent error is thrown and the mode stays as it was. 1000 agrees.
    ui.answer = 1001;
    try {
        ensureWritePermission(file);
        ADD_FAILURE() << "no error";
    } catch (const ZFileErr& e) {
        EXPECT_EQ(e.key(), "File.UserCanceled.DontAlert");
        EXPECT_FALSE(e.shouldAlert());
    }
    EXPECT_EQ(ui.lastTemplate, "Alert_WritePermission");
    EXPECT_EQ(ui.lastParam, "paper.tex");
    EXPECT_EQ(modeOf(file->filePath()), mode_t(0444));

    ui.answer = 1000;
    EXPECT_NO_THROW(ensureWritePermission(file));
    EXPECT_EQ(modeOf(file->filePath()), mode_t(0644));
    // The folder gains owner write as well: 0555 | 0200 is 0755.
    EXPECT_EQ(modeOf(folder), mode_t(0755));

    const ZBFileRefPtr foreign = makeFile(folder + "/foreign.tex", 0444, 54321, 54321);
    try {
        ensureWritePermission(foreign);
        ADD_FAILURE() << "no error";
    } catch (const ZFileErr& e) {
        EXPECT_EQ(e.key(), "File.Write");
    }
}

}  // namespace
