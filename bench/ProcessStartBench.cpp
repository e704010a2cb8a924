// Starting 100 `true` processes through the process controller (a synchronous run collecting
// both outputs and waiting for the end on the event loop), against the same work done three
// other ways in the same run: posix_spawn directly with the same two pipes, read to their end
// and waited for; Qt's QProcess (both outputs read, the end waited for); and, from outside,
// xargs starting the 100 processes one after the other (its own start included). The closing
// lines give all four times per 100 processes and the controller's time as a multiple of each.
#include "ZNSTask.h"

#include <QCoreApplication>
#include <QProcess>

#include "BenchReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kProcesses = 100;

void drain(int fd)
{
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
}

void plainSpawn(benchmark::State& state)
{
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            int out[2], err[2];
            if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
                state.SkipWithError("pipe");
                return;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_adddup2(&actions, err[1], 2);
            pid_t pid;
            const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&actions);
            close(out[1]);
            close(err[1]);
            if (rc != 0) {
                state.SkipWithError("posix_spawn");
                return;
            }
            drain(out[0]);
            drain(err[0]);
            int status;
            waitpid(pid, &status, 0);
        }
    }
}

void controller(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            ZSyncNSTask task(QStringLiteral("/bin/true"));
            QByteArray out, err;
            if (!task.run(&out, &err, false, 60.0)) {
                state.SkipWithError("run");
                return;
            }
        }
    }
}

void qtProcess(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kProcesses; ++i) {
            QProcess p;
            p.start(QStringLiteral("/bin/true"), {});
            if (!p.waitForFinished(60000)) {
                state.SkipWithError("QProcess");
                return;
            }
            benchmark::DoNotOptimize(p.readAllStandardOutput());
            benchmark::DoNotOptimize(p.readAllStandardError());
        }
    }
}

// xargs reads 100 lines and runs `true` once for each, waiting for every one in turn.
void xargs(benchmark::State& state)
{
    QByteArray lines;
    for (int i = 0; i < kProcesses; ++i)
        lines += "x\n";
    char program[] = "/usr/bin/xargs";
    char n[] = "-n1";
    char truePath[] = "/bin/true";
    char* argv[] = {program, n, truePath, nullptr};
    for (auto _ : state) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        pid_t pid;
        const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        if (rc != 0) {
            close(in[1]);
            state.SkipWithError("xargs is missing");
            return;
        }
        const bool written = write(in[1], lines.constData(), size_t(lines.size())) == lines.size();
        close(in[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xargs failed");
            return;
        }
    }
}

// Prints all times and the controller's against each.
class StartReporter : public ZBenchReporter {
public:
    StartReporter() : ZBenchReporter("posix_spawn") {}

protected:
    void summary() override
    {
        const auto& s = seconds();
        if (!s.count("start100/controller"))
            return;
        const double ours = s.at("start100/controller");
        std::printf("\n100 processes: controller %.1f ms\n", ours * 1e3);
        for (const char* other : {"posix_spawn", "qprocess", "xargs"}) {
            const auto it = s.find(std::string("start100/") + other);
            if (it != s.end() && it->second > 0)
                std::printf("  %-12s %7.1f ms   controller / %s = %.2f\n", other, it->second * 1e3, other,
                            ours / it->second);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("start100/posix_spawn", plainSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("start100/qprocess", qtProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("start100/xargs", xargs)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("start100/controller", controller)->Unit(benchmark::kMillisecond)->UseRealTime();
    StartReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
