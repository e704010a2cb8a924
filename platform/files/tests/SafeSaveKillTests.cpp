// Safe saves in child processes killed at random points: the document is always whole, and
// what the killed saves left beside it goes at the next save of it.
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zfiles;

namespace {

// Version k of the document: its number at both ends around 256 KB, so a torn or mixed file
// shows.
QByteArray version(int k)
{
    const QByteArray number = QByteArray::number(k);
    return "v" + number + "\n" + QByteArray(256 * 1024, char('a' + k % 26)) + "\nend " + number + "\n";
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isWholeVersion(const QByteArray& data)
{
    if (!data.startsWith('v'))
        return false;
    const qsizetype eol = data.indexOf('\n');
    bool ok = false;
    const int k = data.mid(1, eol - 1).toInt(&ok);
    return ok && data == version(k);
}

QStringList saveTemporaries(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".doc.tex.zbsave-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

void makeFile(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("left over");
}

}  // namespace

TEST(SafeSave, KilledSavesLeaveWholeFilesAndTheNextSaveRemovesTheirTemporaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.tex"));
    ASSERT_TRUE(writeFileAtomically(path, version(0)).ok);

    // Each child's first save removes what the one before left: count the kills that left one.
    int killsThatLeftATemporary = 0;
    std::mt19937 random(25);
    std::uniform_int_distribution<int> delay(0, 40000);
    for (int run = 0; run < 200; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int k = run * 1000 + 1;; ++k)
                writeFileAtomically(path, version(k));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(isWholeVersion(readAll(path))) << "after kill " << run;
        if (!saveTemporaries(dir.path()).isEmpty())
            ++killsThatLeftATemporary;
    }
    EXPECT_GT(killsThatLeftATemporary, 0) << "no save was killed between creating and renaming its file";

    // Look-alikes that are not stale temporaries of this document stay.
    const QStringList keep = {QStringLiteral(".doc.tex.zbsave-short"), QStringLiteral(".doc.tex.zbsave-DIR123"),
                              QStringLiteral(".doc.tex.zbsave-LNK123"), QStringLiteral(".doc.tex.zbsave-NEW123"),
                              QStringLiteral(".doc.tex.zbsave-abc!23")};
    makeFile(dir.filePath(QStringLiteral(".doc.tex.zbsave-short")));
    makeFile(dir.filePath(QStringLiteral(".doc.tex.zbsave-abc!23")));
    makeFile(dir.filePath(QStringLiteral(".other.tex.zbsave-Ab12Cd")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".doc.tex.zbsave-DIR123")));
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("victim")), dir.filePath(QStringLiteral(".doc.tex.zbsave-LNK123"))));
    QStringList keepAlso = keep;
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(QStringLiteral(".doc.tex.zbsave-NOBODY"));
        makeFile(foreign);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        keepAlso << QStringLiteral(".doc.tex.zbsave-NOBODY");
    }

    // The process that saves next starts after every killed one ended (its start is known to
    // the clock tick); a temporary made after it started belongs to a save still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t next = ::fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
        QFile fresh(dir.filePath(QStringLiteral(".doc.tex.zbsave-NEW123")));
        if (!fresh.open(QIODevice::WriteOnly))
            ::_exit(2);
        fresh.close();
        ::_exit(writeFileAtomically(path, version(999999)).ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(next, &status, 0), next);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(readAll(path), version(999999));
    QStringList remaining = saveTemporaries(dir.path());
    remaining.sort();
    keepAlso.sort();
    EXPECT_EQ(remaining, keepAlso);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral(".other.tex.zbsave-Ab12Cd"))));
}
