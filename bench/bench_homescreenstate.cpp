// The controller with 100,000 paid messages in memory: what one arriving message, a new search query and a
// new stream selection cost. The chat clients point at a local simulator that serves no chat, so only the
// controller's own work (and the queued database insert of an arriving message) is measured.

#include "BenchmarkMain.h"
#include "Db.h"
#include "HomeScreenState.h"
#include "PlatformSimulator.h"
#include "SampleMessages.h"
#include "SampleOptions.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
constexpr int MessageCount = 100000;

// One controller tracking two YouTube streams with 50,000 stored messages each.
struct Fixture
{
    QTemporaryDir dir;
    PlatformSimulator silent;
    std::unique_ptr<Db> db;
    std::unique_ptr<HomeScreenState> state;
    int next = MessageCount;

    Fixture()
    {
        silent.listen();
        db = std::make_unique<Db>(dir.path());
        TestSupport::storeSampleChats(*db, MessageCount, { VideoA, VideoB });

        HomeScreenOptions options = TestSupport::idleHomeScreenOptions(db.get(), silent.origin());
        options.searchDebounce = 0ms;
        state = std::make_unique<HomeScreenState>(options);
        for (const QString &id : { VideoA, VideoB }) {
            state->setUrlText(id);
            QCoro::waitFor(state->_addStream());
        }
        QCoreApplication::processEvents();
    }

    void applySearch(const QString &query)
    {
        state->search()->_setSearchQuery(query);
        while (state->search()->query() != query.trimmed())
            QCoreApplication::processEvents();
    }
};

Fixture &fixture()
{
    // Never destroyed: it must not outlive the application object at exit.
    static Fixture *instance = new Fixture;
    return *instance;
}

void BM_AppendOneMessage(benchmark::State &bench)
{
    Fixture &f = fixture();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : bench) {
        bench.PauseTiming();
        const Superchat chat = TestSupport::sampleChat(f.next++, VideoB, now);
        bench.ResumeTiming();
        f.state->_onSuperchatFor(VideoB, chat);
    }
    bench.counters["listed"] = double(f.state->tabs()->allModel()->count());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_AppendOneMessage)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_ChangeSearchQuery(benchmark::State &bench)
{
    Fixture &f = fixture();
    const QStringList queries { QStringLiteral("bob"), QStringLiteral("ann"), QStringLiteral("number 4"),
        QStringLiteral("") };
    int i = 0;
    for (auto _ : bench)
        f.applySearch(queries.at(i++ % queries.size()));
    f.applySearch(QString());
    bench.counters["messages"] = double(f.state->tabs()->messageCount());
}
BENCHMARK(BM_ChangeSearchQuery)->Unit(benchmark::kMillisecond);

void BM_SwitchSelectedStream(benchmark::State &bench)
{
    Fixture &f = fixture();
    int i = 0;
    for (auto _ : bench) {
        f.state->tabs()->_toggleSelection(Platform::youtube, i++ % 2 ? VideoA : VideoB);
        QCoreApplication::processEvents();
    }
    bench.counters["messages"] = double(f.state->tabs()->messageCount());
}
BENCHMARK(BM_SwitchSelectedStream)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return TestSupport::runBenchmarks(argc, argv);
}
