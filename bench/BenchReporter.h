// The shared end of every benchmark program: the usual console table, the seconds of each case
// kept by name, and a closing table of each case against the anchor of its group.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

class ZBenchReporter : public benchmark::ConsoleReporter {
public:
    // Cases are named "group/case"; the anchor of a group is "group/<anchorCase>". A ratio
    // above the limit is marked (no limit when it is 0).
    explicit ZBenchReporter(std::string anchorCase = {}, double limit = 0)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular),
          mAnchorCase(std::move(anchorCase)),
          mLimit(limit)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            mSeconds[caseName(run.benchmark_name())] = run.real_accumulated_time / double(run.iterations);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        summary();
    }

    // Seconds of one iteration of each case, by "group/case".
    const std::map<std::string, double>& seconds() const { return mSeconds; }

    // Time of a case over its group's anchor; 0 when either did not run.
    double ratio(const std::string& name) const
    {
        const auto it = mSeconds.find(name);
        const auto anchor = mSeconds.find(name.substr(0, name.find('/')) + "/" + mAnchorCase);
        if (it == mSeconds.end() || anchor == mSeconds.end() || anchor->second <= 0)
            return 0;
        return it->second / anchor->second;
    }

    void printRatio(const std::string& label, double r) const
    {
        const char* verdict = mLimit <= 0 ? "" : r <= mLimit ? "ok" : "over the limit";
        std::printf("%-34s %8.2f  %s\n", label.c_str(), r, verdict);
    }

protected:
    virtual void summary()
    {
        if (mAnchorCase.empty())
            return;
        std::printf("\n%-34s time / %s\n", "case", mAnchorCase.c_str());
        for (const auto& [name, s] : mSeconds) {
            const double r = ratio(name);
            if (r > 0 && name.substr(name.find('/') + 1) != mAnchorCase)
                printRatio(name, r);
        }
    }

private:
    // "group/case/real_time" and the like name the case "group/case".
    static std::string caseName(const std::string& full)
    {
        const auto first = full.find('/');
        if (first == std::string::npos)
            return full;
        return full.substr(0, full.find('/', first + 1));
    }

    std::string mAnchorCase;
    double mLimit;
    std::map<std::string, double> mSeconds;
};

// Initialises Google Benchmark with the command line, runs every registered case through the
// reporter and shuts down; the exit status of main.
inline int runBenchmarks(int argc, char** argv, ZBenchReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
