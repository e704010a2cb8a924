// Parcelor against bsdtar alone on the same tree: 5,000 files of 40 kB (200 MB of TeX-like
// text in 50 folders), packed to a .tgz and unpacked again. Parcelor packs through an inner
// tar and keeps an info file, so it does more tar work than one bsdtar call; the closing table
// gives each Parcelor case as a multiple of its bsdtar anchor, and the overhead should stay
// under 20 % (a ratio of at most 1.2).
#include "BenchReporter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

// Measures archivers as child processes over a generated tree in a temporary folder. The four
// cases share that folder through fixture(): the packing cases leave their archives in it and the
// unpacking cases read them, so packing is registered first. The base reporter collects the
// seconds of each case, from which the ratios are printed once the runs end.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 40 * 1000;

fs::path programFolder()
{
    // The link names the running binary itself, so the result depends neither on the working
    // directory nor on argv[0].
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The build tree's bin/ beside bench/.
std::string parcelorPath()
{
    return (programFolder().parent_path() / "bin" / "Parcelor").string();
}

// Runs args[0] in the folder cwd and waits for it. The exit status comes back, or -1 when the
// program could not be started or was ended by a signal. There is no PATH search, hence the full
// paths in the callers, and args must not be empty.
int runProgram(const std::vector<std::string>& args, const fs::path& cwd)
{
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child only; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child is collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Owns the temporary folder: the constructor fills it and the destructor deletes it with all
// archives and unpacked copies.
struct Fixture {
    fs::path root;
    fs::path tree;  // root/Tree
    fs::path parcelorArchive;
    fs::path tarArchive;

    Fixture()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the X's in place, so the pattern
        // must be a writable string.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ArchiverBench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        tree = root / "Tree";
        // Words of TeX source with Japanese text, drawn at random so that gzip has real work.
        const std::vector<std::string> words = {"\\section{",  "はじめに",   "}",
                                                "吾輩は",      "猫である。", "名前は",
                                                "まだ無い。",  "\\textbf{",  "太字",
                                                "\\cite{key}", "$x^2+y^2$",  "\\begin{itemize}",
                                                "\\item",      "項目",       "\\end{itemize}",
                                                "どこで",      "生れたか",   "とんと",
                                                "見当が",      "つかぬ。",   "the",
                                                "quick",       "brown",      "fox",
                                                "jumps",       "over",       "lazy",
                                                "dog",         "\n",         "\n\n"};
        // The fixed seed gives the same text at every run with the same standard library.
        std::mt19937 random(42);
        std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
        std::uniform_int_distribution<int> number(0, 99999);
        for (int d = 0; d < kFolders; ++d) {
            const fs::path folder = tree / ("章" + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::string text;
                // The last word may overshoot: 39,999 bytes plus a word of 15, a space and five
                // digits make 40,020, still within the reserve.
                text.reserve(kFileBytes + 64);
                while (text.size() < kFileBytes) {
                    text += words[pick(random)];
                    text += ' ';
                    // A second draw: one word in 30 on average is followed by a number.
                    if (pick(random) == 0)
                        text += std::to_string(number(random));
                }
                // Cuts by bytes, so the last Japanese character may be incomplete, but every file
                // has the same size.
                text.resize(kFileBytes);
                // The temporary stream closes at the end of the statement, so the file is complete
                // before an archiver reads it.
                std::ofstream(folder / ("節" + std::to_string(f) + ".tex"), std::ios::binary) << text;
            }
        }
        parcelorArchive = root / "Parcelor.tgz";
        tarArchive = root / "Tar.tgz";
    }
    ~Fixture() { fs::remove_all(root); }
};

// Built at the first call and destroyed at normal exit, after main returns.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void packWithBsdtar(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Each round writes a new archive; on the first there is nothing to remove, which is no
        // error.
        fs::remove(f.tarArchive);
        if (runProgram({"/usr/bin/bsdtar", "-czf", f.tarArchive.string(), "-C", f.root.string(), "./Tree"}, f.root) !=
            0)
            state.SkipWithError("bsdtar failed");
    }
}

void packWithParcelor(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        fs::remove(f.parcelorArchive);
        if (runProgram({parcelorPath(), "-cf", f.parcelorArchive.string(), f.tree.string()}, f.root) != 0)
            state.SkipWithError("Parcelor failed");
    }
}

void unpackWithBsdtar(benchmark::State& state)
{
    Fixture& f = fixture();
    // A benchmark filter may have left out the packing case, so the archive is then made here,
    // before the timed loop.
    if (!fs::exists(f.tarArchive))
        runProgram({"/usr/bin/bsdtar", "-czf", f.tarArchive.string(), "-C", f.root.string(), "./Tree"}, f.root);
    const fs::path out = f.root / "tar-out";
    for (auto _ : state) {
        state.PauseTiming();
        // Each round unpacks into an empty folder, cleared off the clock.
        fs::remove_all(out);
        fs::create_directory(out);
        state.ResumeTiming();
        if (runProgram({"/usr/bin/bsdtar", "-xpzf", f.tarArchive.string(), "-C", out.string()}, f.root) != 0)
            state.SkipWithError("bsdtar failed");
    }
    fs::remove_all(out);
}

void unpackWithParcelor(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!fs::exists(f.parcelorArchive))
        runProgram({parcelorPath(), "-cf", f.parcelorArchive.string(), f.tree.string()}, f.root);
    const fs::path out = f.root / "parcelor-out";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directory(out);
        fs::create_directory(out / "keep");  // two items: the target stays where it is
        state.ResumeTiming();
        if (runProgram({parcelorPath(), "-xf", out.string(), f.parcelorArchive.string()}, f.root) != 0)
            state.SkipWithError("Parcelor failed");
    }
    fs::remove_all(out);
}

// The cases against bsdtar alone, then packing and unpacking together.
class ArchiverReporter : public ZBenchReporter {
public:
    ArchiverReporter() : ZBenchReporter("bsdtar", 1.2) {}

protected:
    void summary() override
    {
        ZBenchReporter::summary();
        double ours = 0, anchors = 0;
        // Adds the times before dividing, so the slower group weighs more: packing 6 s against 5
        // and unpacking 2 s against 2 give 8 / 7 = 1.14. A group counts only when both its cases
        // ran.
        for (const char* group : {"Pack", "Unpack"}) {
            const auto& s = seconds();
            const std::string g = group;
            if (s.count(g + "/parcelor") && s.count(g + "/bsdtar")) {
                ours += s.at(g + "/parcelor");
                anchors += s.at(g + "/bsdtar");
            }
        }
        if (anchors > 0)
            printRatio("pack and unpack", ours / anchors);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const auto add = [](const char* name, void (*fn)(benchmark::State&)) {
        // The work is done in child processes, so wall-clock time is what counts. The suffixes
        // these settings add to a case's name are cut off again by the reporter.
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    };
    add("Pack/bsdtar", packWithBsdtar);
    add("Pack/parcelor", packWithParcelor);
    add("Unpack/bsdtar", unpackWithBsdtar);
    add("Unpack/parcelor", unpackWithParcelor);
    // Builds the tree now, so that the first case is not charged for it.
    fixture();
    ArchiverReporter reporter;
    return runBenchmarks(argc, argv, reporter);
}
