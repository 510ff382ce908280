#pragma once

#include <benchmark/benchmark.h>

namespace TestSupport {

// The end of a benchmark program's main, once it has made its application object and set its logging rules:
// runs the benchmarks the command line names. Header-only, so the support library needs no Google Benchmark.
inline int runBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace TestSupport
