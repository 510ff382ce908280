#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The numbers of messages the sized benchmarks run with: 1k, 10k and 100k, and a million as well when
// ZELLMARK_BENCH_MILLION=1 is set. Storing a million rows alone takes minutes, so the plain run leaves it.
inline void messageCounts(benchmark::internal::Benchmark *bench)
{
    bench->Arg(1'000)->Arg(10'000)->Arg(100'000);
    const char *million = std::getenv("ZELLMARK_BENCH_MILLION");
    if (million && std::string(million) == "1")
        bench->Arg(1'000'000);
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when it cannot be read.
inline double procStatusBytes(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
    return 0;
}

// The process's resident memory once the allocator has handed back what it no longer uses, so that memory
// freed a moment ago does not count as held.
inline double residentBytes()
{
    malloc_trim(0);
    return procStatusBytes("VmRSS");
}

// The peak of resident memory since the last reset (Linux's VmHWM; writing 5 to clear_refs resets it to the
// current resident size).
inline void resetPeakResident()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double peakResidentBytes()
{
    return procStatusBytes("VmHWM");
}

} // namespace TestSupport
