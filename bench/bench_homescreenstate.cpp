// The controller with N paid messages in memory (1k, 10k, 100k; a million with ZELLMARK_BENCH_MILLION=1):
// what one arriving message, a new search query, a new stream selection and adding a stream with N stored
// messages cost, and the resident memory a listed message takes. The chat clients point at a local simulator
// that serves no chat, so only the controller's own work (and the database work it waits for) is measured.

#include "BenchmarkMain.h"
#include "Db.h"
#include "HomeScreenState.h"
#include "PlatformSimulator.h"
#include "SampleMessages.h"
#include "SampleOptions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
const QString VideoC = QStringLiteral("ccccccccccc");

// A database per size: streams A and B with N/2 stored messages each, stream C with N, all interleaved in
// time as streams running side by side are. Made once per size and kept for the whole run.
struct Stored
{
    QTemporaryDir dir;
    std::unique_ptr<Db> db;

    explicit Stored(int count)
    {
        db = std::make_unique<Db>(dir.path());
        TestSupport::storeSampleChats(*db, 2 * count, { VideoA, VideoC, VideoB, VideoC });
    }
};

PlatformSimulator &silent()
{
    static PlatformSimulator *simulator = [] {
        auto *made = new PlatformSimulator;
        made->listen();
        return made;
    }();
    return *simulator;
}

Db &stored(int count)
{
    // Never destroyed: they must not outlive the application object at exit.
    static std::map<int, Stored *> databases;
    auto &entry = databases[count];
    if (!entry)
        entry = new Stored(count);
    return *entry->db;
}

std::unique_ptr<HomeScreenState> makeState(int count)
{
    HomeScreenOptions options = TestSupport::idleHomeScreenOptions(&stored(count), silent().origin());
    options.searchDebounce = 0ms;
    return std::make_unique<HomeScreenState>(options);
}

void addStream(HomeScreenState &state, const QString &id)
{
    state.setUrlText(id);
    QCoro::waitFor(state._addStream());
}

// A controller listing the N messages of streams A and B; one at a time is kept, the last size asked for.
HomeScreenState &listing(int count)
{
    static std::unique_ptr<HomeScreenState> state;
    static int size = -1;
    if (size != count) {
        state.reset();
        state = makeState(count);
        for (const QString &id : { VideoA, VideoB })
            addStream(*state, id);
        QCoreApplication::processEvents();
        size = count;
    }
    return *state;
}

void applySearch(HomeScreenState &state, const QString &query)
{
    state.search()->_setSearchQuery(query);
    while (state.search()->query() != query.trimmed())
        QCoreApplication::processEvents();
}

void BM_AppendOneMessage(benchmark::State &bench)
{
    HomeScreenState &state = listing(int(bench.range(0)));
    static int next = 10'000'000;
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : bench) {
        bench.PauseTiming();
        const Superchat chat = TestSupport::sampleChat(next++, VideoB, now);
        bench.ResumeTiming();
        state.tracking()->_onSuperchatFor(VideoB, chat);
    }
    bench.counters["listed"] = double(state.tabs()->allModel()->count());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_AppendOneMessage)
    ->Apply(TestSupport::messageCounts)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

void BM_ChangeSearchQuery(benchmark::State &bench)
{
    HomeScreenState &state = listing(int(bench.range(0)));
    const QStringList queries { QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("number 4"),
        QStringLiteral("") };
    int i = 0;
    for (auto _ : bench)
        applySearch(state, queries.at(i++ % queries.size()));
    applySearch(state, QString());
    bench.counters["messages"] = double(state.tabs()->messageCount());
}
BENCHMARK(BM_ChangeSearchQuery)->Apply(TestSupport::messageCounts)->Unit(benchmark::kMillisecond);

void BM_SwitchSelectedStream(benchmark::State &bench)
{
    HomeScreenState &state = listing(int(bench.range(0)));
    int i = 0;
    for (auto _ : bench) {
        state.tabs()->_toggleSelection(Platform::youtube, i++ % 2 ? VideoA : VideoB);
        QCoreApplication::processEvents();
    }
    bench.counters["messages"] = double(state.tabs()->messageCount());
}
BENCHMARK(BM_SwitchSelectedStream)->Apply(TestSupport::messageCounts)->Unit(benchmark::kMillisecond);

// Stream C's N stored messages added to a controller listing the N of streams A and B, from the request to
// the database until the tabs list them: the load, the merge into the list and the tabs' update. The
// counters give the process's resident memory before and after, its peak in between, and the peak as a
// multiple of the size after (peak_ratio, whole process; added_peak_ratio, the part the add brought).
void BM_AddStream(benchmark::State &bench)
{
    const int count = int(bench.range(0));
    double before = 0;
    double after = 0;
    double peak = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        auto state = makeState(count);
        for (const QString &id : { VideoA, VideoB })
            addStream(*state, id);
        QCoreApplication::processEvents();
        const int listed = state->tabs()->messageCount();
        before = TestSupport::residentBytes();
        TestSupport::resetPeakResident();
        bench.ResumeTiming();

        addStream(*state, VideoC);

        bench.PauseTiming();
        peak = TestSupport::peakResidentBytes();
        after = TestSupport::residentBytes();
        const bool added = state->tabs()->messageCount() == listed + count;
        state.reset();
        QCoreApplication::processEvents();
        bench.ResumeTiming();
        if (!added) {
            bench.SkipWithError("stream C was not listed");
            break;
        }
    }
    bench.counters["before_MB"] = before / 1e6;
    bench.counters["after_MB"] = after / 1e6;
    bench.counters["peak_MB"] = peak / 1e6;
    bench.counters["peak_ratio"] = peak / after;
    // What the add brought: its peak over what it kept.
    bench.counters["added_peak_ratio"] = after > before ? (peak - before) / (after - before) : 0;
}
BENCHMARK(BM_AddStream)
    ->Apply(TestSupport::messageCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(5);

// The resident memory a listed message takes: the process before and after a fresh controller lists the N
// messages of streams A and B (the whole process, so the tabs, indices and search flags count too).
void BM_ResidentPerMessage(benchmark::State &bench)
{
    const int count = int(bench.range(0));
    stored(count);
    double perMessage = 0;
    double resident = 0;
    int listed = 0;
    for (auto _ : bench) {
        auto state = makeState(count);
        const double before = TestSupport::residentBytes();
        for (const QString &id : { VideoA, VideoB })
            addStream(*state, id);
        QCoreApplication::processEvents();
        resident = TestSupport::residentBytes();
        // The append benchmark stores the messages it adds, so more than N may be listed.
        listed = state->tabs()->messageCount();
        perMessage = (resident - before) / listed;
        state.reset();
        QCoreApplication::processEvents();
    }
    bench.counters["bytes_per_message"] = perMessage;
    bench.counters["listed"] = double(listed);
    bench.counters["rss_MB"] = resident / 1e6;
}
BENCHMARK(BM_ResidentPerMessage)
    ->Apply(TestSupport::messageCounts)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zellmark.*.debug=false"));
    return TestSupport::runBenchmarks(argc, argv);
}
