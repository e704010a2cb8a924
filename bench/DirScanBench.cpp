// Walking a folder tree of 100,000 files with the directory scanner against `find DIR -type f`
// on the same tree in the same run. The closing line gives the scanner's time as a multiple
// of find's; it should stay within 1.5 times it.
#include "ZBDirScanner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BenchReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Compares two walks over one generated tree: ZBDirScanner in this process and find as a child
// process. main calls tree() before registering the cases, so making the files is not timed. Both
// cases then take the same root path, and the scanner also checks its file count on each pass. The
// reporter is given find as the reference and 1.5 as the limit.
extern char** environ;

namespace {

// The scanner's expected count is worked out from these, so they can be changed together with the
// tree. The 20 + 20 * 50 = 1,020 folders are not part of that count.
constexpr int kTop = 20, kMiddle = 50, kFiles = 100;  // 20 * 50 * 100 = 100,000 files

// Builds on the first call only; the static QTemporaryDir removes the tree when the program exits.
const QTemporaryDir& tree()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kMiddle; ++b) {
                const QString folder = dir.filePath(QStringLiteral("t%1/m%2").arg(a).arg(b));
                QDir().mkpath(folder);
                for (int f = 0; f < kFiles; ++f) {
                    QFile file(folder + QStringLiteral("/file%1.tex").arg(f));
                    // Opening for writing is enough to create the file, which stays empty.
                    file.open(QIODevice::WriteOnly);
                }
            }
    }
    return dir;
}

class Counter : public ZBDirScanner {
public:
    int64_t files = 0;
    void parseFilePath(const QString&) override { ++files; }
};

void scanner(benchmark::State& state)
{
    const QString root = tree().path();
    for (auto _ : state) {
        Counter c;
        c.scanDirectory(root);
        // Keeps an incomplete walk from passing as a fast one; a count that is too high fails as
        // well.
        if (c.files != int64_t(kTop) * kMiddle * kFiles)
            state.SkipWithError("the scan missed files");
        benchmark::DoNotOptimize(c.files);
    }
}

void find(benchmark::State& state)
{
    // Must outlive the spawn, as argv points into its bytes.
    const QByteArray root = QFile::encodeName(tree().path());
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Throws the listing away, so no time goes into reading or showing 100,000 paths.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("find"), const_cast<char*>(root.constData()), const_cast<char*>("-type"),
                        const_cast<char*>("f"), nullptr};
        pid_t pid = 0;
        // Looks find up in PATH and returns an error number, 0 meaning it was started.
        if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("find cannot be started");
            break;
        }
        int status = 0;
        // Blocks until find ends, so the real time covers its start-up, walk and exit.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    tree();
    benchmark::RegisterBenchmark("DirScan/find", find)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("DirScan/scanner", scanner)->Unit(benchmark::kMillisecond)->UseRealTime();
    ZBenchReporter reporter("find", 1.5);
    return runBenchmarks(argc, argv, reporter);
    benchmark::Shutdown();
    return 0;
}
