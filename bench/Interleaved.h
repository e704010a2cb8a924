// A job of the editor timed against the bare tool it runs: the two alternate run by run, each
// going first every other time, so that neither gains from the other's warm caches; the
// medians of both are kept.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zbench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Interleaved {
    std::vector<double> job, bare;

    // Each iteration's time is the job's, in seconds as the two functions return them.
    void run(benchmark::State& state, const std::function<double()>& runJob, const std::function<double()>& runBare)
    {
        bool jobFirst = false;
        for (auto _ : state) {
            double j, b;
            if (jobFirst) {
                j = runJob();
                b = runBare();
            } else {
                b = runBare();
                j = runJob();
            }
            jobFirst = !jobFirst;
            job.push_back(j);
            bare.push_back(b);
            state.SetIterationTime(j);
        }
    }
    double jobMedian() const { return median(job); }
    double bareMedian() const { return median(bare); }
};

}  // namespace zbench
