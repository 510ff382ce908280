#include "ColorScheme.h"
#include "color/Hct.h"

#include <benchmark/benchmark.h>

// A theme switch regenerates both schemes; this shows what that costs.
static void BM_SchemeFromSeed(benchmark::State &state)
{
    const QColor seed(0x67, 0x3A, 0xB7);
    const bool dark = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorScheme::fromSeed(seed, dark));
}
BENCHMARK(BM_SchemeFromSeed)->Arg(0)->Arg(1);

static void BM_HctFromArgb(benchmark::State &state)
{
    color::Argb argb = 0xFF673AB7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(color::Hct::fromArgb(argb));
        argb = 0xFF000000u | ((argb + 0x010305u) & 0xFFFFFFu);
    }
}
BENCHMARK(BM_HctFromArgb);

BENCHMARK_MAIN();
