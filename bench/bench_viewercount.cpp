#include "ViewerCountService.h"
#include "YouTubeWatchSim.h"

#include <benchmark/benchmark.h>

namespace {

// The part of a watch page a poller reads, as text.
QString rangeOfPage(bool withCount)
{
    const QByteArray page = YouTubeWatchSim::watchPage(QStringLiteral("bench000001"), {}, withCount);
    return QString::fromUtf8(page.left(200001));
}

// A live page: the embedded member is found about 140 kB in.
void parseLivePage(benchmark::State &state)
{
    const QString page = rangeOfPage(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ViewerCountService::parseYouTube(page));
    state.SetBytesProcessed(state.iterations() * page.size() * qsizetype(sizeof(QChar)));
}

// The slowest case: no pattern matches, so all four scan the whole range.
void parsePageWithoutCount(benchmark::State &state)
{
    const QString page = rangeOfPage(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ViewerCountService::parseYouTube(page));
    state.SetBytesProcessed(state.iterations() * page.size() * qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK(parseLivePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(parsePageWithoutCount)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
