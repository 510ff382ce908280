// The controller with 100,000 paid messages in memory: what one arriving message, a new search query and a
// new stream selection cost. The chat clients point at a local simulator that serves no chat, so only the
// controller's own work (and the queued database insert of an arriving message) is measured.

#include "Db.h"
#include "HomeScreenState.h"
#include "PlatformSimulator.h"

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

Superchat makeChat(int n, const QString &streamId, const QDateTime &receivedAt)
{
    static const QStringList authors { "ann", "BOBBY", "carol", "dave", "erin" };
    static const QStringList codes { "USD", "USD", "USD", "EUR", "CAD" };
    Superchat chat;
    chat.id = QStringLiteral("m%1").arg(n);
    chat.platform = Platform::youtube;
    chat.streamId = streamId;
    chat.author = authors.at(n % authors.size());
    chat.message = QStringLiteral("thanks for the stream number %1").arg(n);
    chat.amountValue = double(n % 10000) / 100.0;
    chat.currency = codes.at(n % codes.size());
    chat.amountRaw = QStringLiteral("$%1").arg(chat.amountValue, 0, 'f', 2);
    chat.timestampLabel = QStringLiteral("1:07 PM");
    chat.receivedAt = receivedAt;
    chat.status = n % 3 == 0 ? Status::acknowledged : Status::newMsg;
    return chat;
}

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
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        QCoro::Task<> last;
        for (int n = 0; n < MessageCount; ++n) {
            const QString stream = n % 2 ? VideoB : VideoA;
            last = db->insertSuperchat(makeChat(n, stream, start.addMSecs(n)), stream);
        }
        QCoro::waitFor(std::move(last));

        HomeScreenOptions options;
        options.db = db.get();
        options.youtubeOrigin = silent.origin();
        options.youtubeTiming.pollInterval = 3600s;
        options.viewers.youtubeOrigin = silent.origin();
        options.viewers.interval = 3600s;
        options.youtubeMeta.youtubeOrigin = silent.origin();
        options.autoCheckForUpdate = false;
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
        const Superchat chat = makeChat(f.next++, VideoB, now);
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
    const QStringList queries { "bob", "ann", "number 4", "" };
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
