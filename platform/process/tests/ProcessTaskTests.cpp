// Child processes started by the platform task: streams, launch failures, the child's signal
// state and the search path it is given.
#include "ExecutableCheck.h"
#include "ProcessTask.h"
#include "TestApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <elf.h>
#include <pwd.h>
#include <unistd.h>

namespace {

using ztest::ensureApp;
using ztest::waitUntil;

// Stops at the empty chunk that marks the end of the stream. That arrives only when no write end
// is open any more, so the task must have been launched, which closes the application's copy.
QByteArray readAll(ProcessPipe* pipe)
{
    QByteArray all;
    for (QByteArray chunk; !(chunk = pipe->readAvailableData()).isEmpty();)
        all += chunk;
    return all;
}

// Runs a shell script and returns its standard output; input and error output stay those of the
// test program.
QByteArray runSh(const char* script)
{
    ProcessTask task;
    task.setLaunchPath(QStringLiteral("/bin/sh"));
    task.setArguments({QStringLiteral("-c"), QString::fromUtf8(script)});
    ProcessPipe* out = task.setPipe(ProcessTask::StandardOutput);
    task.launch();
    // Read before waiting: a child that fills the pipe blocks until someone reads, and would never
    // exit if we waited first. The pipe belongs to the task, so both happen while it is in scope.
    const QByteArray all = readAll(out);
    task.waitUntilExit();
    return all;
}

}  // namespace

TEST(ProcessTask, FailedStartsThrowWithAReason)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a program\n");
    f.close();
    // Four ways to fail: a missing file, a file without execute permission, a folder, and an empty
    // path, which launch rejects before it spawns anything.
    for (const QString& path : {QStringLiteral("/no/such/program"), plain, dir.path(), QString()}) {
        ProcessTask task;
        task.setLaunchPath(path);
        try {
            task.launch();
            ADD_FAILURE() << "started " << path.toStdString();
        } catch (const ProcessLaunchError& e) {
            EXPECT_FALSE(e.reason().isEmpty());
            EXPECT_FALSE(task.isLaunched());
        }
    }
}

TEST(ProcessTask, StatusOfExitAndSignal)
{
    ProcessTask exits;
    exits.setLaunchPath(QStringLiteral("/bin/sh"));
    exits.setArguments({QStringLiteral("-c"), QStringLiteral("exit 7")});
    exits.launch();
    // Without a time-out this blocks until the child is reaped, so the status below is final.
    ASSERT_TRUE(exits.waitUntilExit());
    EXPECT_FALSE(exits.isRunning());
    EXPECT_EQ(exits.terminationStatus(), 7);
    EXPECT_FALSE(exits.terminatedBySignal());

    ProcessTask sleeper;
    sleeper.setLaunchPath(QStringLiteral("/bin/sleep"));
    sleeper.setArguments({QStringLiteral("60")});
    sleeper.launch();
    EXPECT_TRUE(sleeper.isRunning());
    EXPECT_EQ(sleeper.terminationStatus(), 0);
    // 10 ms against a sleep of 60 seconds: the wait must give up and report that the child is
    // still there.
    EXPECT_FALSE(sleeper.waitUntilExit(10));
    sleeper.terminate();
    // The minute is only an upper bound; the call returns as soon as the signal has ended the
    // child.
    ASSERT_TRUE(sleeper.waitUntilExit(60000));
    EXPECT_TRUE(sleeper.terminatedBySignal());
    // For a child ended by a signal this is the signal number, not an exit code.
    EXPECT_EQ(sleeper.terminationStatus(), SIGTERM);
}

// The application ignores SIGPIPE; its children must not inherit that.
TEST(ProcessTask, ChildHasDefaultSigPipe)
{
    ProcessTask first;  // makes the application ignore SIGPIPE
    struct sigaction now {};
    // A null new action only queries the current one.
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    // grep is started by the shell and inherits its signal state, so its own status file shows
    // what the task handed down.
    const QByteArray status = runSh("grep SigIgn /proc/self/status");
    ASSERT_TRUE(status.startsWith("SigIgn:")) << status.constData();
    // Skips the 7 characters of "SigIgn:" and reads the rest as a hexadecimal mask. Signal n is
    // bit n - 1, so SIGPIPE, 13, is bit 12 or 0x1000.
    const qulonglong mask = status.mid(7).trimmed().toULongLong(nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u);
}

TEST(ProcessTask, UnpipedStreamsAreTheApplicationsOwn)
{
    // stderr stays ours: the child sees the same open file as we do.
    char ours[64] = {};
    // readlink adds no terminating zero; the last byte is held back so that the zeroed array ends
    // the string.
    ASSERT_GT(readlink("/proc/self/fd/2", ours, sizeof ours - 1), 0);
    const QByteArray theirs = runSh("readlink /proc/self/fd/2");
    // The readlink program ends its output with a newline, which the system call does not.
    EXPECT_EQ(theirs.trimmed(), QByteArray(ours));
}

TEST(ProcessTask, BackgroundReadsAndTermination)
{
    ensureApp();
    ProcessTask task;
    task.setLaunchPath(QStringLiteral("/bin/sh"));
    task.setArguments({QStringLiteral("-c"), QStringLiteral("printf abc; printf def >&2")});
    ProcessPipe* out = task.setPipe(ProcessTask::StandardOutput);
    ProcessPipe* err = task.setPipe(ProcessTask::StandardError);
    QByteArray outData, errData;
    bool outEnded = false, errEnded = false, ended = false;
    // Each delivery covers one read, so the callback passes itself on again until empty data marks
    // the end. It is a named std::function captured by reference so that it can refer to itself.
    std::function<void(const QByteArray&)> onOut = [&](const QByteArray& d) {
        outData += d;
        outEnded = d.isEmpty();
        if (!outEnded)
            out->readInBackgroundAndNotify(onOut);
    };
    std::function<void(const QByteArray&)> onErr = [&](const QByteArray& d) {
        errData += d;
        errEnded = d.isEmpty();
        if (!errEnded)
            err->readInBackgroundAndNotify(onErr);
    };
    // Asking before the launch works because the read ends exist from setPipe on; the requests
    // wait until the child writes.
    out->readInBackgroundAndNotify(onOut);
    err->readInBackgroundAndNotify(onErr);
    task.setTerminationHandler([&] { ended = true; });
    task.launch();
    // The two stream ends and the termination arrive in no fixed order, so the test waits for all
    // three.
    ASSERT_TRUE(waitUntil([&] { return outEnded && errEnded && ended; }));
    EXPECT_EQ(outData, "abc");
    EXPECT_EQ(errData, "def");
    EXPECT_EQ(task.terminationStatus(), 0);
}

TEST(ProcessTask, WriteToAClosedInputFails)
{
    ProcessTask task;
    task.setLaunchPath(QStringLiteral("/bin/true"));
    ProcessPipe* in = task.setPipe(ProcessTask::StandardInput);
    task.launch();
    // After this no reader is left: the child is gone and launch closed our copy of the read end.
    ASSERT_TRUE(task.waitUntilExit());
    const QByteArray big(1 << 20, 'x');
    EXPECT_FALSE(in->writeAll(big.constData(), big.size()));  // EPIPE, not the end of us
}

TEST(ProcessTask, TildesInTheSearchPathAreExpanded)
{
    const QByteArray home = qgetenv("HOME");
    ASSERT_FALSE(home.isEmpty());
    // Looked up rather than written as a fixed path, since root's home folder is a matter of the
    // system's configuration.
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    // Covers a path without tildes, "~/" at the start, a bare "~" as last entry, a tilde inside a
    // name (left alone) beside a named user, and an unknown user, whose entry stays unchanged.
    struct Case {
        const char* path;
        QByteArray expected;
    } cases[] = {
        {"/usr/bin:/bin", "/usr/bin:/bin"},
        {"~/bin:/usr/bin", home + "/bin:/usr/bin"},
        {"/bin:~", "/bin:" + home},
        {"/a~b:~root/x", QByteArray("/a~b:") + root->pw_dir + "/x"},
        {"~no-such-user-zb/bin", "~no-such-user-zb/bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expandTildesInSearchPath(c.path), c.expected) << c.path;

    // The child sees the expanded form while ours keeps the literal one.
    const QByteArray old = qgetenv("PATH");
    // Changes the test program's own environment, from which launch builds the child's. It is
    // restored before the check so that a failure does not leak into later tests.
    qputenv("PATH", "~/bin:/usr/bin:/bin");
    const QByteArray seen = runSh("printf %s \"$PATH\"");
    qputenv("PATH", old);
    EXPECT_EQ(seen, home + "/bin:/usr/bin:/bin");
}

TEST(ExecutableCheck, ElfHeadersOfThisAndOtherMachines)
{
    // Builds a 64-byte header with the type at bytes 16 and 17 and the machine at 18 and 19, in
    // the byte order named by data. EM_X86_64 is 62, so little-endian gives 0x3e, 0; EM_PPC64 is
    // 21, so big-endian gives 0, 0x15.
    auto elf = [](unsigned char cls, unsigned char data, uint16_t type, uint16_t machine) {
        QByteArray h(64, '\0');
        h[0] = 0x7f;
        h[1] = 'E';
        h[2] = 'L';
        h[3] = 'F';
        h[EI_CLASS] = char(cls);
        h[EI_DATA] = char(data);
        h[EI_VERSION] = 1;
        const bool le = data == ELFDATA2LSB;
        h[16] = char(le ? type & 0xff : type >> 8);
        h[17] = char(le ? type >> 8 : type & 0xff);
        h[18] = char(le ? machine & 0xff : machine >> 8);
        h[19] = char(le ? machine >> 8 : machine & 0xff);
        return h;
    };
    EXPECT_TRUE(headerCanRunOnThisMachine("#!/bin/sh\necho hi\n"));
    EXPECT_FALSE(headerCanRunOnThisMachine("echo hi\n"));
    // The magic number alone is too short to hold the type and machine fields.
    EXPECT_FALSE(headerCanRunOnThisMachine(QByteArray("\x7f"
                                                      "ELF",
                                                      4)));
    EXPECT_FALSE(headerCanRunOnThisMachine(elf(ELFCLASS32, ELFDATA2MSB, ET_EXEC, EM_PPC)));
    EXPECT_FALSE(headerCanRunOnThisMachine(elf(ELFCLASS64, ELFDATA2MSB, ET_EXEC, EM_PPC64)));
#if defined(__x86_64__)
    // ET_DYN has to pass because position-independent programs carry the same type as shared
    // libraries.
    EXPECT_TRUE(headerCanRunOnThisMachine(elf(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_X86_64)));
    EXPECT_TRUE(headerCanRunOnThisMachine(elf(ELFCLASS64, ELFDATA2LSB, ET_EXEC, EM_X86_64)));
    // 32-bit x86 programs count as runnable on x86-64, while the object file (ET_REL) below is no
    // program even for the right machine.
    EXPECT_TRUE(headerCanRunOnThisMachine(elf(ELFCLASS32, ELFDATA2LSB, ET_EXEC, EM_386)));
    EXPECT_FALSE(headerCanRunOnThisMachine(elf(ELFCLASS64, ELFDATA2LSB, ET_REL, EM_X86_64)));
    EXPECT_FALSE(headerCanRunOnThisMachine(elf(ELFCLASS64, ELFDATA2LSB, ET_DYN, EM_AARCH64)));
#endif
    EXPECT_TRUE(canRunOnThisMachine(QStringLiteral("/bin/true")));
    EXPECT_FALSE(canRunOnThisMachine(QStringLiteral("/etc/passwd")));
    EXPECT_FALSE(canRunOnThisMachine(QStringLiteral("/no/such/file")));
}
