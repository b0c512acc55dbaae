#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

// Runs the benchmarks chosen on the command line and fails the program when the work of any of
// them failed (a benchmark reports that with SkipWithError) or when a figure misses its aim: a
// figure measured on a refused or broken request must never read as a pass, and neither may a
// goal that is printed but not held. Choosing no benchmark at all fails too.
namespace BenchMain {

// A goal for one counter of one benchmark, held by every run of it that reports the counter.
// An aim of a benchmark left out by --benchmark_filter is not judged.
struct Aim {
    std::string benchmark; // the benchmark's function name
    std::string counter;
    double atMost = std::numeric_limits<double>::infinity();
    double atLeast = -std::numeric_limits<double>::infinity();
    std::string goal; // how the aim reads, e.g. "< 16 ms of processor time per flush"
};

class FailureReporter : public benchmark::ConsoleReporter {
public:
    bool failed = false;
    // The counters of every run, by benchmark function name.
    std::map<std::string, std::vector<benchmark::UserCounters>> counters;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed = true;
            else if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                counters[run.run_name.function_name].push_back(run.counters);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Prints each aim with the figure measured against it; false when any run missed one.
inline bool judge(const FailureReporter& reporter, const std::vector<Aim>& aims) {
    bool held = true;
    if (!aims.empty())
        std::printf("\nAims:\n");
    for (const Aim& aim : aims) {
        const auto runs = reporter.counters.find(aim.benchmark);
        if (runs == reporter.counters.end()) {
            std::printf("  %-34s %-18s not run\n", aim.benchmark.c_str(), aim.counter.c_str());
            continue;
        }
        for (const benchmark::UserCounters& counters : runs->second) {
            const auto counter = counters.find(aim.counter);
            const bool measured = counter != counters.end();
            const double value = measured ? counter->second.value : 0;
            const bool ok = measured && value <= aim.atMost && value >= aim.atLeast;
            std::printf("  %-34s %-18s %10.2f  %s  (aim %s)\n", aim.benchmark.c_str(),
                        aim.counter.c_str(), value, ok ? "held  " : "MISSED", aim.goal.c_str());
            held = held && ok;
        }
    }
    return held;
}

inline int run(int argc, char** argv, const std::vector<Aim>& aims = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    FailureReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const bool held = judge(reporter, aims);
    std::fflush(stdout);
    if (reporter.failed) {
        std::fputs("FAILED: the work of at least one benchmark failed; its figures mean nothing.\n",
                   stderr);
        return 1;
    }
    if (ran == 0) {
        std::fputs("FAILED: no benchmark matched.\n", stderr);
        return 1;
    }
    if (!held) {
        std::fputs("FAILED: at least one figure missed its aim.\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace BenchMain
