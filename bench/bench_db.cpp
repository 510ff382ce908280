#include "BenchmarkMain.h"
#include "Db.h"
#include "TaskWait.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using TestSupport::finish;

namespace {

Superchat message(int index)
{
    Superchat s;
    s.id = QStringLiteral("ChwKGkNKdmE4ZGJ4LWZvQ0ZSN0NyUVVkLWdR%1").arg(index);
    s.platform = Platform::youtube;
    s.streamId = QStringLiteral("dQw4w9WgXcQ");
    s.type = index % 10 == 0 ? MessageType::sticker : MessageType::superchat;
    s.author = QStringLiteral("Viewer number %1").arg(index % 500);
    s.amountRaw = QStringLiteral("$%1.00").arg(index % 100 + 1);
    s.amountValue = index % 100 + 1;
    s.currency = QStringLiteral("USD");
    if (s.type == MessageType::sticker)
        s.stickerUrl
            = QStringLiteral("https://lh3.googleusercontent.com/sticker-%1=s176-rwa").arg(index % 40);
    else
        s.message = QStringLiteral("Thanks for the stream, greetings from somewhere nice! #%1").arg(index);
    s.primaryColor = QStringLiteral("#ff1e88e5");
    s.timestampLabel = QStringLiteral("8:%1 PM").arg(index % 60, 2, 10, QLatin1Char('0'));
    s.receivedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(index) * 250);
    return s;
}

// Inserts started one after another without waiting for each, as the tracking controller does; the
// clock stops when a final operation queued behind them completes, i.e. when every row is durable.
void insertQueued(benchmark::State &state)
{
    constexpr int count = 10'000;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto db = std::make_unique<Db>(dir->path());
        finish(db->init());
        state.ResumeTiming();

        for (int i = 0; i < count; ++i)
            db->insertSuperchat(message(i), QStringLiteral("stream"));
        finish(db->getStream(QStringLiteral("stream")));

        state.PauseTiming();
        if (finish(db->loadByStream(QStringLiteral("stream"))).size() != count)
            state.SkipWithError("not every insert was stored");
        db.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(insertQueued)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One stream's N stored messages loaded from a table that holds N/5 more of another stream, through one
// of the database's loads of a stream.
template<auto load> void loadStream(benchmark::State &state)
{
    const int count = int(state.range(0));
    QTemporaryDir dir;
    Db db(dir.path());
    for (int i = 0; i < count; ++i)
        db.insertSuperchat(message(i), QStringLiteral("big"));
    // Another stream's rows share the table and the index.
    for (int i = count; i < count + count / 5; ++i)
        db.insertSuperchat(message(i), QStringLiteral("other"));
    finish(db.init());

    for (auto _ : state) {
        const auto loaded = finish((db.*load)(QStringLiteral("big")));
        if (loaded.size() != count)
            state.SkipWithError("wrong number of rows");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// As full records, and in compact records as the main screen takes them. The rows are read on the
// database's own thread: the CPU column counts every thread of the process, so it can be read on a busy
// machine where the wall time cannot.
void loadByStream(benchmark::State &state)
{
    loadStream<&Db::loadByStream>(state);
}
void loadCompactByStream(benchmark::State &state)
{
    loadStream<&Db::loadCompactByStream>(state);
}
BENCHMARK(loadByStream)
    ->Apply(TestSupport::messageCounts)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(loadCompactByStream)
    ->Apply(TestSupport::messageCounts)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zellmark.db.debug=false"));
    return TestSupport::runBenchmarks(argc, argv);
}
