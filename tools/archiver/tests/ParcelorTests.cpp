// Parcelor run as a child process on real trees with the real bsdtar, and its parsing helpers.
#include "FileSystem.h"
#include "Parcelor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// googletest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace QString
// belongs to. With it a failed comparison shows the text in quotes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// What one child process left behind. exitCode stays -1 until run() fills it in; -2 marks a child
// that was killed or crashed. A result of -1 from parcelorMain shows up here as 255, because the
// system keeps the low eight bits of an exit status.
struct ChildRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives a test its own temporary folder, which is also the default working directory of the
// children, so relative arguments resolve inside it. The tmp folder below it becomes the
// children's TMPDIR, which lets expectNoWorkFolderLeft see what a run forgot to delete.
class ParcelorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mTmp.isValid());
        mRoot = mTmp.path();
        ASSERT_TRUE(QDir().mkpath(workTmp()));
    }

    QString path(const QString& relative) const { return mRoot + '/' + relative; }
    QString workTmp() const { return path(QStringLiteral("tmp")); }

    ChildRun parcelor(const QStringList& args, const QString& cwd = QString())
    {
        return run(QStringLiteral(ZB_BIN_DIR "/Parcelor"), args, cwd);
    }

    // Runs a program to its end and collects both streams. The checks inside are EXPECT and not
    // ASSERT because a fatal assertion returns without a value, which a function returning
    // ChildRun cannot do.
    ChildRun run(const QString& program, const QStringList& args, const QString& cwd = QString())
    {
        QProcess p;
        // Start from the system environment, since replacing it whole would take PATH and the
        // locale away from the child.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), workTmp());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd.isEmpty() ? mRoot : cwd);
        p.start(program, args);
        // Both limits are in milliseconds: one minute to start, five minutes to finish.
        EXPECT_TRUE(p.waitForStarted(60000));
        EXPECT_TRUE(p.waitForFinished(300000));
        ChildRun r;
        // exitCode() means nothing after a crash, so that case gets a value no expectation here
        // uses.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // For building fixtures. A failed ASSERT leaves this helper and not the calling test, which
    // then goes on with the archive missing and fails at its own checks.
    void bsdtar(const QStringList& args, const QString& cwd = QString())
    {
        const ChildRun r = run(QStringLiteral("/usr/bin/bsdtar"), args, cwd);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }

    // Creates missing parent folders and replaces an existing file. An mtime of 0 means the file
    // keeps the time of writing.
    void write(const QString& relative, const QByteArray& bytes, int64_t mtime = 0)
    {
        const QString p = path(relative);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffered bytes. Done after setMTime, that write would put the
        // current time back.
        f.close();
        if (mtime)
            setMTime(relative, mtime);
    }

    void setMTime(const QString& relative, int64_t seconds)
    {
        // The first entry is the access time, which is left alone, the second the modification
        // time. AT_SYMLINK_NOFOLLOW makes a link's own time change, not its target's.
        timespec t[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), t, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Uses lstat, so a link reports its own time. Gives -1 when nothing is at the path.
    int64_t mtimeOf(const QString& absolute)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(absolute).constData(), &st) != 0)
            return -1;
        return st.st_mtim.tv_sec;
    }

    // Every item under the folder: relative name -> (kind and contents or link target, mtime).
    std::map<QString, std::pair<QByteArray, int64_t>> snapshot(const QString& folder)
    {
        std::map<QString, std::pair<QByteArray, int64_t>> items;
        // Hidden brings in names such as ".hidden", and System brings in links whose target is
        // missing. Subdirectories alone does not descend into linked folders.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QFileInfo fi(p);
            QByteArray what;
            // This must come before isDir(), which follows links and would report a link to a
            // folder as a folder.
            if (fi.isSymLink()) {
                char target[4096];
                const ssize_t n = ::readlink(QFile::encodeName(p).constData(), target, sizeof target);
                // readlink does not end the target with a null byte, so the length comes from its
                // result; a failure gives an empty target.
                what = "link:" + QByteArray(target, n < 0 ? 0 : int(n));
            } else if (fi.isDir()) {
                what = "dir";
            } else {
                QFile f(p);
                f.open(QIODevice::ReadOnly);
                what = "file:" + f.readAll();
            }
            // The extra 1 drops the slash after the folder, so the folder must be passed without a
            // trailing slash. Relative keys make trees in different places comparable.
            items[p.mid(folder.size() + 1)] = {what, mtimeOf(p)};
        }
        return items;
    }

    // An archive in the tool's layout made by hand: an outer tgz holding inner.tar, made of
    // the given folder's items (names as given to tar).
    void makeArchive(const QString& archive, const QString& innerName, const QString& folder,
                     const QStringList& members, bool keepPaths = false)
    {
        // The inner tar is written to a staging folder first, because the outer one can only pack
        // a file that exists. The folder goes away at the end, so the next call starts with an
        // empty one.
        const QString staging = path(QStringLiteral("staging"));
        QDir().mkpath(staging);
        // P makes bsdtar leave absolute names whole; without it the leading slash is removed while
        // packing. f comes last in the cluster because the file name follows it.
        QStringList args{keepPaths ? QStringLiteral("-cPf") : QStringLiteral("-cf"), staging + '/' + innerName};
        args << members;
        bsdtar(args, folder);
        bsdtar({QStringLiteral("-czf"), archive, QStringLiteral("-C"), staging, QStringLiteral("./") + innerName});
        QDir(staging).removeRecursively();
    }

    // The tmp folder itself stays, since SetUp made it; a run must leave nothing in it, whether it
    // succeeded or failed.
    void expectNoWorkFolderLeft()
    {
        EXPECT_TRUE(QDir(workTmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    // Deletes the whole tree when the fixture is destroyed, so tests need no cleanup of their own.
    QTemporaryDir mTmp;
    QString mRoot;
};

// A full round trip: pack two items, look into the outer archive, unpack elsewhere and compare
// names, contents, link targets and modification times. The items have different times, so dates
// given to the wrong item would show.
TEST_F(ParcelorTest, PacksAndUnpacksATreeWithNonAsciiNames)
{
    write(QStringLiteral("src/Docs/日本語.txt"), "にほんご\n", 1000000000);
    write(QStringLiteral("src/Docs/sub/é café.txt"), "latin\n", 1100000000);
    write(QStringLiteral("src/Docs/.hidden"), "", 1200000000);
    ASSERT_EQ(::symlink("日本語.txt", QFile::encodeName(path(QStringLiteral("src/Docs/link"))).constData()), 0);
    // Folder times are set after the contents exist, because creating an entry inside a folder
    // updates that folder's modification time. The file written next goes into src and leaves Docs
    // alone.
    setMTime(QStringLiteral("src/Docs/sub"), 1300000000);
    setMTime(QStringLiteral("src/Docs"), 1400000000);
    write(QStringLiteral("src/メモ.txt"), QByteArray(100000, 'x'), 1500000000);

    ChildRun r = parcelor({QStringLiteral("-cf"), path(QStringLiteral("out/pack.tgz")),
                           path(QStringLiteral("src/Docs")), path(QStringLiteral("src/メモ.txt"))});
    // The output folder does not exist yet: tar cannot write there, and that is an error.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Parcelor error: tar failed"))) << r.err.toStdString();
    QDir().mkpath(path(QStringLiteral("out")));

    // The same pack with relative paths, which resolve against the child's working directory, now
    // that the folder exists.
    r = parcelor({QStringLiteral("-cf"), QStringLiteral("out/pack.tgz"), QStringLiteral("src/Docs"),
                  QStringLiteral("src/メモ.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    expectNoWorkFolderLeft();

    // The outer archive holds the single inner tar, which holds the items and the info file.
    QProcess lister;
    // Comparing the whole listing proves that there is one member and that it takes its name from
    // the archive: pack.tgz holds pack.tar.
    lister.start(QStringLiteral("/usr/bin/bsdtar"), {QStringLiteral("-tzf"), path(QStringLiteral("out/pack.tgz"))});
    lister.waitForFinished();
    EXPECT_EQ(QString::fromUtf8(lister.readAllStandardOutput()), QStringLiteral("./pack.tar\n"));

    r = parcelor({QStringLiteral("-xf"), path(QStringLiteral("dest")), path(QStringLiteral("out/pack.tgz"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    expectNoWorkFolderLeft();

    const auto before = snapshot(path(QStringLiteral("src")));
    const auto after = snapshot(path(QStringLiteral("dest")));
    // Equality of the whole maps also catches items that should not be there. The checks below pin
    // one non-ASCII name and one folder time to literal values, so two snapshots that are wrong in
    // the same way cannot pass.
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.count(QStringLiteral("Docs/sub/é café.txt")), 1u);
    EXPECT_EQ(after.at(QStringLiteral("Docs")).second, 1400000000);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest/::Info::"))));
}

// Without options, a plain argument is packed and a .tgz argument is unpacked, both next to the
// original under a name that is free. An archive holding one folder of the archive's own name must
// not produce that folder nested in itself.
TEST_F(ParcelorTest, DefaultNamesAndTheSingleFolderUnwrap)
{
    write(QStringLiteral("Docs/a.txt"), "a", 1234567890);
    ChildRun r = parcelor({QStringLiteral("Docs")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Docs.tgz"))));
    // Docs.tgz exists now, so the second pack must take the next free name and not overwrite it.
    r = parcelor({QStringLiteral("Docs")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Docs-2.tgz"))));

    // Next to the existing Docs the archive unpacks as Docs-2 holding the folder's contents.
    r = parcelor({QStringLiteral("Docs.tgz")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Docs-2/a.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Docs-2/Docs"))));
    EXPECT_EQ(mtimeOf(path(QStringLiteral("Docs-2/a.txt"))), 1234567890);

    // Where the name is free, the folder itself comes back, not Docs inside Docs.
    QDir(path(QStringLiteral("Docs"))).removeRecursively();
    r = parcelor({QStringLiteral("-x"), QStringLiteral("Docs.tgz")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Docs/a.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Docs/Docs"))));
    expectNoWorkFolderLeft();
}

// Names that climb out of the target or start at the root must make the run fail before something
// is written there, in the inner tar and in the outer one alike.
TEST_F(ParcelorTest, RefusesMembersThatLeaveTheTarget)
{
    write(QStringLiteral("maker/sub/evil"), "bad");
    write(QStringLiteral("maker/sub/::Info::"), "evil=1\n");
    // "../evil" in the inner tar, an absolute name in another, "../evil" directly in the outer one.
    QDir().mkpath(path(QStringLiteral("maker/sub/x")));
    // Packing from the empty folder x makes "../evil" a valid name for a file that exists one
    // level up, and keepPaths keeps bsdtar from altering it.
    makeArchive(path(QStringLiteral("dotdot.tgz")), QStringLiteral("dotdot.tar"), path(QStringLiteral("maker/sub/x")),
                {QStringLiteral("../evil"), QStringLiteral("../::Info::")}, true);
    makeArchive(path(QStringLiteral("absolute.tgz")), QStringLiteral("absolute.tar"), mRoot,
                {path(QStringLiteral("maker/sub/evil"))}, true);
    // This archive has no inner tar, so the check on the outer members has to catch the name.
    bsdtar({QStringLiteral("-czPf"), path(QStringLiteral("outer.tgz")), QStringLiteral("../evil")},
           path(QStringLiteral("maker/sub/x")));

    for (const QString& archive :
         {QStringLiteral("dotdot.tgz"), QStringLiteral("absolute.tgz"), QStringLiteral("outer.tgz")}) {
        SCOPED_TRACE(archive.toStdString());
        // The target lies one level down so that "../evil" would land at deep/evil, a place the
        // test can look at.
        QDir().mkpath(path(QStringLiteral("deep/target")));
        const ChildRun r = parcelor({QStringLiteral("-xf"), path(QStringLiteral("deep/target")), path(archive)});
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Parcelor error: ")));
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("deep/evil"))));
        EXPECT_TRUE(QDir(path(QStringLiteral("deep/target"))).isEmpty()) << r.err.toStdString();
        expectNoWorkFolderLeft();
    }
}

// Member kinds and modes that must be refused, an inner tar that is really a link, and an info
// file over the size limit. Each archive is tried with a given target folder and again with the
// default one.
TEST_F(ParcelorTest, RefusesDevicesSetIdBitsLinkedInnerTarsAndHugeInfoFiles)
{
    // Members described by mtree specs: bsdtar writes any kind and mode into an archive
    // without the items existing on disk.
    write(QStringLiteral("maker/payload"), "#!/bin/sh\n");
    write(QStringLiteral("maker/::Info::"), "payload=1000\n");
    // Writes an mtree description into maker and returns it as "@name", which tells bsdtar to take
    // the entries described there as members. The first line lets it recognise the format, and the
    // name resolves because tar runs in maker.
    const auto spec = [&](const QString& name, const QByteArray& lines) {
        write(QStringLiteral("maker/") + name, "#mtree\n" + lines);
        return QStringLiteral("@") + name;
    };
    const QString info = QStringLiteral("./::Info::");
    makeArchive(path(QStringLiteral("device.tgz")), QStringLiteral("device.tar"), path(QStringLiteral("maker")),
                {spec("d.spec", "./null type=char mode=0666 uname=root gname=root device=native,1,3\n"), info});
    makeArchive(path(QStringLiteral("fifo.tgz")), QStringLiteral("fifo.tar"), path(QStringLiteral("maker")),
                {spec("f.spec", "./pipe type=fifo mode=0666\n"), info});
    // In 04755 the leading 4 is the set-user-id bit over ordinary 0755 permissions; in 02711
    // below, the 2 is the set-group-id bit over 0711. contents=payload supplies the bytes from
    // maker/payload.
    makeArchive(path(QStringLiteral("setuid.tgz")), QStringLiteral("setuid.tar"), path(QStringLiteral("maker")),
                {spec("u.spec", "./sh type=file mode=04755 uname=root gname=root contents=payload\n"), info});
    makeArchive(path(QStringLiteral("setgid.tgz")), QStringLiteral("setgid.tar"), path(QStringLiteral("maker")),
                {spec("g.spec", "./sh type=file mode=02711 contents=payload\n"), info});
    // An older archive: the device directly in the outer tar.
    bsdtar(
        {QStringLiteral("-czf"), path(QStringLiteral("olddevice.tgz")),
         spec("o.spec", "./disk type=block mode=0666 device=native,8,0\n./a type=file mode=0644 contents=payload\n")},
        path(QStringLiteral("maker")));
    // The inner tar a link to a tar elsewhere on the disk.
    makeArchive(path(QStringLiteral("elsewhere.tgz")), QStringLiteral("elsewhere.tar"), path(QStringLiteral("maker")),
                {QStringLiteral("./payload")});
    // Unpacking just the outer layer leaves maker/elsewhere.tar on disk, a readable tar for the
    // link below to point at. Following the link would therefore work, so the refusal must come
    // from the member's kind.
    bsdtar({QStringLiteral("-xzf"), path(QStringLiteral("elsewhere.tgz")), QStringLiteral("-C"),
            path(QStringLiteral("maker"))});
    bsdtar({QStringLiteral("-czf"), path(QStringLiteral("linked.tgz")),
            spec("l.spec", "./linked.tar type=link link=" +
                               QFile::encodeName(path(QStringLiteral("maker/elsewhere.tar"))) + "\n")},
           path(QStringLiteral("maker")));
    // An info file of one line of 17 MB, which packs into a few kilobytes.
    write(QStringLiteral("big/::Info::"), QByteArray(17 * 1024 * 1024, 'a') + "=1\n");
    write(QStringLiteral("big/a.txt"), "a");
    makeArchive(path(QStringLiteral("biginfo.tgz")), QStringLiteral("biginfo.tar"), path(QStringLiteral("big")),
                {QStringLiteral("./a.txt"), info});
    // Shows that the size of the archive says little about the size of the info file: under 204800
    // bytes unpack to more than 17 million.
    ASSERT_LT(QFileInfo(path(QStringLiteral("biginfo.tgz"))).size(), 200 * 1024);

    // The expected text includes the member's name, so a refusal for another reason or of another
    // member does not pass. The name appears as listed, with "./" where the archive has it.
    const struct {
        const char* archive;
        const char* error;
    } cases[] = {
        {"device.tgz", "Member is a device, fifo or socket: './null'"},
        {"fifo.tgz", "Member is a device, fifo or socket: './pipe'"},
        {"setuid.tgz", "Member has a set-user-id or set-group-id bit: './sh'"},
        {"setgid.tgz", "Member has a set-user-id or set-group-id bit: './sh'"},
        {"olddevice.tgz", "Member is a device, fifo or socket: './disk'"},
        {"linked.tgz", "Inner tar is not a file: 'linked.tar'"},
        {"biginfo.tgz", "Info file is larger than 16777216 bytes: '::Info::'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Does nothing from the second case on, because the folder is still there: a target given
        // with -f has to survive a refused archive, and stay empty.
        QDir().mkpath(path(QStringLiteral("into")));
        const ChildRun r =
            parcelor({QStringLiteral("-xf"), path(QStringLiteral("into")), path(QString::fromLatin1(c.archive))});
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_TRUE(r.err.contains(QStringLiteral("Parcelor error: ") + QString::fromLatin1(c.error)))
            << r.err.toStdString();
        EXPECT_TRUE(QDir(path(QStringLiteral("into"))).isEmpty());
        expectNoWorkFolderLeft();
        // Without -f the target made for the archive goes again.
        const ChildRun own = parcelor({path(QString::fromLatin1(c.archive))});
        EXPECT_EQ(own.exitCode, 255);
        EXPECT_FALSE(QFileInfo::exists(path(QString::fromLatin1(c.archive).chopped(4))));
        expectNoWorkFolderLeft();
    }
}

// A missing info file costs the creation dates and a warning but is no failure. The modification
// time still comes back, as tar itself stores it.
TEST_F(ParcelorTest, ArchiveWithoutInfoFileUnpacksWithTheWarning)
{
    write(QStringLiteral("maker/a.txt"), "a", 1111111111);
    write(QStringLiteral("maker/b.txt"), "b");
    makeArchive(path(QStringLiteral("noinfo.tgz")), QStringLiteral("noinfo.tar"), path(QStringLiteral("maker")),
                {QStringLiteral("./a.txt"), QStringLiteral("./b.txt")});
    // The warning goes to standard error although the run succeeds, so the exit code and the
    // message are checked separately.
    const ChildRun r = parcelor({QStringLiteral("noinfo.tgz")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Parcelor warning: Info file not found: '"))) << r.err.toStdString();
    EXPECT_EQ(mtimeOf(path(QStringLiteral("noinfo/a.txt"))), 1111111111);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("noinfo/b.txt"))).isFile());
    expectNoWorkFolderLeft();
}

// An item whose UTF-8 name was once read as Latin-1 gets back the name its info line has. The two
// bytes C3 A9 of é become the two characters Ã and ©, and the rename must undo that.
TEST_F(ParcelorTest, MangledNamesGetTheirRecordedNamesBack)
{
    const QString recorded = QStringLiteral("é.txt");
    const QString mangled = QString::fromLatin1(recorded.toUtf8());  // "Ã©.txt"
    write(QStringLiteral("maker/") + mangled, "e", 1222222222);
    // The second line has a date of 0, which counts as malformed: it is reported, skipped, and
    // leaves the exit code at 0.
    write(QStringLiteral("maker/::Info::"), (recorded + QStringLiteral("=1000\nplain.txt=0\n")).toUtf8());
    write(QStringLiteral("maker/plain.txt"), "p");
    makeArchive(path(QStringLiteral("m.tgz")), QStringLiteral("m.tar"), path(QStringLiteral("maker")),
                {QStringLiteral("./") + mangled, QStringLiteral("./plain.txt"), QStringLiteral("./::Info::")});
    const ChildRun r = parcelor({QStringLiteral("-xf"), QStringLiteral("out"), QStringLiteral("m.tgz")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QStringLiteral("Parcelor error: Info format error: 'plain.txt=0'\n"));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("out/") + recorded)).isFile());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/") + mangled)));
    // Renaming must keep the file's time, and the creation date must reach the file under its new
    // name. The info line counts from 1970 and birthTime from a later start, hence the
    // subtraction.
    EXPECT_EQ(mtimeOf(path(QStringLiteral("out/") + recorded)), 1222222222);
    EXPECT_EQ(zfiles::birthTime(path(QStringLiteral("out/") + recorded)), 1000 - zfiles::kUnixTo2001);
}

// Here the items lie directly in the outer tar and the dates are in @pack_info, written month
// first with a space before the equals sign. The run reports the layout, carries on and ends with
// 0.
TEST_F(ParcelorTest, OlderArchiveWithPackInfo)
{
    write(QStringLiteral("maker/Old/a.txt"), "a", 1000000001);
    write(QStringLiteral("maker/@pack_info"), "Old =12/31/2004 23:59:59\nOld/a.txt =01/02/2003 04:05:06\nend0\n");
    bsdtar({QStringLiteral("-czf"), path(QStringLiteral("Old.tgz")), QStringLiteral("./Old"),
            QStringLiteral("./@pack_info")},
           path(QStringLiteral("maker")));
    const ChildRun r = parcelor({QStringLiteral("Old.tgz")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("Must contain single tar"))) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Old/a.txt"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Old/@pack_info"))));
    EXPECT_EQ(mtimeOf(path(QStringLiteral("Old/a.txt"))), 1000000001);
    // The dates of the old info lines become the creation dates the suite reads.
    EXPECT_EQ(zfiles::birthTime(path(QStringLiteral("Old"))), 1104537599 - zfiles::kUnixTo2001);
    EXPECT_EQ(zfiles::birthTime(path(QStringLiteral("Old/a.txt"))), 1041480306 - zfiles::kUnixTo2001);
    expectNoWorkFolderLeft();
}

// Creation dates go into the archive and come back out where the rest of the suite reads them,
// on files and folders; a link takes none and is no error.
TEST_F(ParcelorTest, CreationDatesSurviveAPackAndUnpack)
{
    write(QStringLiteral("src/Docs/a.txt"), "a", 1300000000);
    write(QStringLiteral("src/Docs/b.txt"), "b", 1300000000);
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(path(QStringLiteral("src/Docs/link"))).constData()), 0);
    // The fraction is there to be lost: .75 must be cut off, as rounding would give 1000000001.
    const double aCreated = 1000000000.75 - zfiles::kUnixTo2001;
    ASSERT_TRUE(zfiles::setBirthTime(path(QStringLiteral("src/Docs/a.txt")), aCreated));
    ASSERT_TRUE(zfiles::setBirthTime(path(QStringLiteral("src/Docs")), 900000000 - zfiles::kUnixTo2001));
    // Set after everything was created in Docs, because new entries change the folder's
    // modification time.
    setMTime(QStringLiteral("src/Docs"), 1400000000);

    ChildRun r = parcelor({QStringLiteral("-cf"), QStringLiteral("pack.tgz"), QStringLiteral("src/Docs")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = parcelor({QStringLiteral("-xf"), QStringLiteral("dest"), QStringLiteral("pack.tgz")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // Whole seconds, as the info file keeps them.
    EXPECT_EQ(zfiles::birthTime(path(QStringLiteral("dest/Docs/a.txt"))), 1000000000 - zfiles::kUnixTo2001);
    EXPECT_EQ(zfiles::birthTime(path(QStringLiteral("dest/Docs"))), 900000000 - zfiles::kUnixTo2001);
    // A file without a kept date has its birth time packed: it lies before the unpack.
    EXPECT_TRUE(zfiles::getXattr(path(QStringLiteral("dest/Docs/b.txt")), zfiles::kBirthTimeXattr));
    EXPECT_EQ(mtimeOf(path(QStringLiteral("dest/Docs"))), 1400000000);
    EXPECT_EQ(mtimeOf(path(QStringLiteral("dest/Docs/a.txt"))), 1300000000);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dest/Docs/link"))).isSymLink());
}

// A file that exists but cannot be read as an archive fails in tar, after which the folder made
// for it must be gone. A file that does not exist gets a message of its own.
TEST_F(ParcelorTest, BrokenArchiveIsAnErrorAndLeavesNoTarget)
{
    write(QStringLiteral("bad.tgz"), "this is not gzip data at all");
    const ChildRun r = parcelor({QStringLiteral("bad.tgz")});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Parcelor error: tar failed"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("bad"))));
    const ChildRun missing = parcelor({QStringLiteral("none.tgz")});
    EXPECT_EQ(missing.exitCode, 255);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("Parcelor error: File not found: '")))
        << missing.err.toStdString();
    expectNoWorkFolderLeft();
}

// Runs short command lines and compares the exit code and both streams in full, so a message on
// the wrong stream or an extra line fails too.
TEST_F(ParcelorTest, CommandLineTable)
{
    const QString usage =
        QStringLiteral("Parcelor usage:\nParcelor [-v] [-h]\nParcelor [-c] [-f file.tgz] files ...\n"
                       "Parcelor -cf file.tgz files ...\nParcelor [-x] [-f expand_directory] file.tgz\n"
                       "Parcelor -xf expand_directory file.tgz\n");
    // Two different files with the same name, needed by the last case: both would become a.txt at
    // the top of the archive, so packing them is refused.
    write(QStringLiteral("a/a.txt"), "1");
    write(QStringLiteral("b/a.txt"), "2");
    struct Case {
        QStringList args;
        int exitCode;
        QString out;
        QString err;
    };
    // Several arguments name files that do not exist, such as a.tgz, notes.txt and x.tgz, which
    // shows that the command line is judged before the files are looked up. With -c a .tgz is an
    // item to pack, so giving x.tgz twice is a clash of names and not an unpack. With -vh the file
    // is ignored and the run succeeds.
    const Case cases[] = {
        // clang-format off
        {{QStringLiteral("-v")}, 0, QStringLiteral("Parcelor version: 01.05\n"), {}},
        {{QStringLiteral("-vh"), QStringLiteral("x.tgz")}, 0, QStringLiteral("Parcelor version: 01.05\n") + usage, {}},
        {{QStringLiteral("-h")}, 0, usage, {}},
        {{}, 255, {}, QStringLiteral("Parcelor error: No files in arguments\n")},
        {{QStringLiteral("-c"), QStringLiteral("-x"), QStringLiteral("a")}, 255, {},
         QStringLiteral("Parcelor error: Both -c and -x are specified\n")},
        {{QStringLiteral("a.tgz"), QStringLiteral("notes.txt")}, 255, {},
         QStringLiteral("Parcelor error: Both .tgz and not .tgz are contained\n")},
        {{QStringLiteral("-c"), QStringLiteral("x.tgz"), QStringLiteral("x.tgz")}, 255, {},
         QStringLiteral("Parcelor error: Multiple files with same name: 'x.tgz'\n")},
        {{QStringLiteral("-c"), QStringLiteral("-f")}, 255, {}, QStringLiteral("Parcelor error: File is not specified after -f\n")},
        {{QStringLiteral("-cf"), QStringLiteral("out.zip"), QStringLiteral("a")}, 255, {},
         QStringLiteral("Parcelor error: Must end with .tgz: '%1'\n").arg(path(QStringLiteral("out.zip")))},
        {{QStringLiteral("a/a.txt"), QStringLiteral("b/a.txt")}, 255, {},
         QStringLiteral("Parcelor error: Multiple files with same name: 'a.txt'\n")},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ChildRun r = parcelor(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out.zip"))));
}

// Names are relative to the base, and the folder's line comes before those of its contents.
TEST(ParcelorHelpers, InfoLinesOfAFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path() + QStringLiteral("/Docs")));
    QFile f(tmp.path() + QStringLiteral("/Docs/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString lines = parcelor::appendInfoLines('c', tmp.path(), tmp.path() + QStringLiteral("/Docs"));
    const QStringList list = lines.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].startsWith(QStringLiteral("Docs=")));
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("Docs/a.txt=")));
    const auto dates = parcelor::parseInfoFile(lines);
    // value() gives 0 for a missing key, so a recent date also proves that the line written by one
    // helper is readable by the other. 1600000000 falls in September 2020.
    EXPECT_GT(dates.value(QStringLiteral("Docs/a.txt")), 1600000000);
}

// One text with each kind of line. The name loses its trailing space, and "Docs/a=b.txt=42" splits
// at the last equals sign. The blank line is passed over silently. A date of 0, a missing equals
// sign and a two-digit year are reported. "kind=fold 01/02/2003 04:05:06" gives the date for kind,
// and end0 stops the reading, so after=5 is neither stored nor reported.
TEST(ParcelorHelpers, ParseInfoFile)
{
    std::vector<QString> messages;
    parcelor::setMessageSink([&](const QString& m) { messages.push_back(m); });
    const auto dates = parcelor::parseInfoFile(
        QStringLiteral("Docs =12/31/2004 23:59:59\n\nDocs/a=b.txt=42\nzero=0\nno equals\nbad=12/31/04\n"
                       "kind=fold 01/02/2003 04:05:06\nend0\nafter=5\n"));
    // The sink outlives this test while its lambda refers to the local messages, so it has to be
    // replaced before they go out of scope.
    parcelor::setMessageSink({});
    EXPECT_EQ(dates.value(QStringLiteral("Docs")), 1104537599);
    EXPECT_EQ(dates.value(QStringLiteral("Docs/a=b.txt")), 42);
    EXPECT_EQ(dates.value(QStringLiteral("kind")), 1041480306);
    EXPECT_EQ(dates.size(), 3);
    EXPECT_EQ(messages, (std::vector<QString>{QStringLiteral("Parcelor error: Info format error: 'zero=0'\n"),
                                              QStringLiteral("Parcelor error: Info format error: 'no equals'\n"),
                                              QStringLiteral("Parcelor error: Info format error: 'bad=12/31/04'\n")}));
}

TEST(ParcelorHelpers, NamesAndEscapes)
{
    using parcelor::isArchiveNameOrNumberedVariant;
    // The item name comes first, the archive name second. The archive may add a hyphen and digits
    // to the item's name, but not a bare hyphen, digits followed by letters, or the other way
    // round.
    EXPECT_TRUE(isArchiveNameOrNumberedVariant(QStringLiteral("Foo"), QStringLiteral("Foo")));
    EXPECT_TRUE(isArchiveNameOrNumberedVariant(QStringLiteral("Foo"), QStringLiteral("Foo-2")));
    EXPECT_FALSE(isArchiveNameOrNumberedVariant(QStringLiteral("Foo"), QStringLiteral("Foo-")));
    EXPECT_FALSE(isArchiveNameOrNumberedVariant(QStringLiteral("Foo"), QStringLiteral("Foo-2a")));
    EXPECT_FALSE(isArchiveNameOrNumberedVariant(QStringLiteral("Foo-2"), QStringLiteral("Foo")));

    // \346\227\245 are the bytes E6 97 A5, the UTF-8 form of 日. In the second case an octal escape
    // ends after three digits, so \0618 is "1" followed by "8", and the unknown \q becomes q. The
    // last one decodes to the byte FF, which is not valid UTF-8, so the listed text comes back
    // unchanged.
    EXPECT_EQ(parcelor::unescapeListedName(QStringLiteral("./\\346\\227\\245.tar")), QStringLiteral("./日.tar"));
    EXPECT_EQ(parcelor::unescapeListedName(QStringLiteral("a\\nb\\\\c\\qd\\0618")), QStringLiteral("a\nb\\cqd18"));
    EXPECT_EQ(parcelor::unescapeListedName(QStringLiteral("bad\\377")), QStringLiteral("bad\\377"));

    const auto map = parcelor::makeMangledNameMap({QStringLiteral("Docs/café/x.txt")});
    // Two damaged forms lead back to café: its UTF-8 bytes read as Latin-1, and the decomposed
    // form with e and a separate accent. Docs is pure ASCII and needs no entry. Keys are single
    // name components without a slash.
    EXPECT_EQ(map.value(QString::fromLatin1(QStringLiteral("café").toUtf8())), QStringLiteral("café"));
    EXPECT_EQ(map.value(QStringLiteral("café").normalized(QString::NormalizationForm_D)), QStringLiteral("café"));
    EXPECT_FALSE(map.contains(QStringLiteral("Docs")));
    EXPECT_TRUE(std::all_of(map.keyBegin(), map.keyEnd(), [](const QString& k) { return !k.contains('/'); }));

    // Children first lets a walk in this order finish a folder's contents before it handles the
    // folder.
    EXPECT_TRUE(parcelor::compareDescending(QStringLiteral("Docs/a"), QStringLiteral("Docs")));
    EXPECT_EQ(parcelor::absolutePathOfArgument(QStringLiteral("~/x/../y/")), QDir::homePath() + QStringLiteral("/y"));
}

}  // namespace
