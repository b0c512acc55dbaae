#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

// Runs the benchmarks chosen on the command line and fails the program when the work of any of
// them failed (a benchmark reports that with SkipWithError): a figure measured on a refused or
// broken request must never read as a pass. Choosing no benchmark at all fails too.
namespace BenchMain {

class FailureReporter : public benchmark::ConsoleReporter {
public:
    bool failed = false;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                failed = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

inline int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    FailureReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed) {
        std::fputs("FAILED: the work of at least one benchmark failed; its figures mean nothing.\n",
                   stderr);
        return 1;
    }
    if (ran == 0) {
        std::fputs("FAILED: no benchmark matched.\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace BenchMain
