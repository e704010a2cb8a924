// Starting 100 `true` processes through the process controller (a synchronous run collecting
// both outputs and waiting for the end on the event loop) against posix_spawn directly with
// the same two pipes, read to their end and waited for. The closing lines give both times per
// 100 processes and the controller's time as a multiple of plain posix_spawn.
#include "ZNSTask.h"

#include <QCoreApplication>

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

// Prints both times as well as their ratio.
class StartReporter : public ZBenchReporter {
public:
    StartReporter() : ZBenchReporter("posix_spawn") {}

protected:
    void summary() override
    {
        const auto& s = seconds();
        if (!s.count("start100/posix_spawn") || !s.count("start100/controller"))
            return;
        std::printf("\n100 processes: posix_spawn %.1f ms, controller %.1f ms, ratio %.2f\n",
                    s.at("start100/posix_spawn") * 1e3, s.at("start100/controller") * 1e3,
                    ratio("start100/controller"));
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("start100/posix_spawn", plainSpawn)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("start100/controller", controller)->Unit(benchmark::kMillisecond);
    StartReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
