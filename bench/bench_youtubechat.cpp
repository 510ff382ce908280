// Cost of the YouTube chat client: reading poll responses from text to records (a real 207 KB one and a
// busy generated one), and the memory an idle client holds.
#include "BenchmarkMain.h"
#include "PlatformSimulator.h"
#include "YouTubeChatParser.h"
#include "YouTubeChatService.h"
#include "YouTubeChatSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int TextMessages = 450;
constexpr int PaidMessages = 50;

// A busy response: 450 plain messages with 50 paid messages (every tenth action) of the simulator's rotation.
QJsonObject busyResponse()
{
    QJsonArray actions;
    int paid = 0;
    for (int i = 0; i < TextMessages + PaidMessages; ++i) {
        const qint64 usec = 1700000000000000LL + i * 1000;
        if (i % 10 == 9) {
            const int index = paid++;
            actions.append(YouTubeChatSim::chatItemAction(
                YouTubeChatSim::paidRenderer(index, QStringLiteral("bench-paid-%1").arg(index), usec),
                YouTubeChatSim::isStickerIndex(index)));
        } else {
            actions.append(YouTubeChatSim::textMessageAction(QStringLiteral("bench-text-%1").arg(i),
                QStringLiteral("Viewer %1").arg(i % 37),
                QStringLiteral("a chat line of ordinary length, #%1").arg(i), usec));
        }
    }
    return YouTubeChatSim::pollResponse(actions, QStringLiteral("next-token"), true);
}

std::unique_ptr<YouTubeChatService> makeClient(
    int *reported, const QString &origin = QStringLiteral("http://127.0.0.1:9"))
{
    return std::make_unique<YouTubeChatService>(
        QStringLiteral("abcDEF12345"), [reported](const Superchat &) { ++*reported; },
        [](const ChatStatus &) {}, YouTubeChatTiming {}, origin,
        QStringLiteral("AIzaBenchKeyBenchKeyBenchKeyBenchKeyBen"));
}

// The walk over one decoded answer: every paid message found and made into a record.
void processPollResponse(benchmark::State &state)
{
    const QJsonObject payload = busyResponse();
    const QString videoId = QStringLiteral("abcDEF12345");
    qsizetype reported = 0;
    for (auto _ : state) {
        const YouTubeChatParser::ChatResponse response
            = YouTubeChatParser::chatResponseFromJson(payload, videoId);
        reported += response.paid.size();
        benchmark::DoNotOptimize(response);
    }
    if (reported != PaidMessages * qsizetype(state.iterations()))
        state.SkipWithError("paid messages lost");
    state.SetItemsProcessed(state.iterations() * (TextMessages + PaidMessages));
}
BENCHMARK(processPollResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with the JSON decoding of the body, as a poll does it.
void decodeAndProcessPollResponse(benchmark::State &state)
{
    const QByteArray body = QJsonDocument(busyResponse()).toJson(QJsonDocument::Compact);
    const QString videoId = QStringLiteral("abcDEF12345");
    for (auto _ : state)
        benchmark::DoNotOptimize(YouTubeChatParser::readChatResponse(body, videoId));
    state.SetItemsProcessed(state.iterations() * (TextMessages + PaidMessages));
    state.SetBytesProcessed(state.iterations() * body.size());
    state.counters["response_bytes"] = double(body.size());
}
BENCHMARK(decodeAndProcessPollResponse)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The real response made of the captures in tests/data/youtube (see its README), compiled in.
QByteArray realResponse()
{
    QFile file(QStringLiteral(":/bench/youtube/bench_get_live_chat_merged_159_actions.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text to records on the real 207 KB response, every paid renderer made into a record as a poll does it (the
// client's id set comes after). scripts/bench --peers times a peer library on the same bytes.
void readChatResponse207KB(benchmark::State &state)
{
    const QByteArray body = realResponse();
    const QString videoId = QStringLiteral("abcDEF12345");
    constexpr qsizetype renderers = 15; // 12 in chat items, 3 ticker copies
    for (auto _ : state) {
        const YouTubeChatParser::ChatResponse response = YouTubeChatParser::readChatResponse(body, videoId);
        if (response.paid.size() != renderers || !response.paid.last().message) {
            state.SkipWithError("the response did not give its records");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.SetItemsProcessed(state.iterations() * renderers);
    state.counters["response_bytes"] = double(body.size());
}
BENCHMARK(readChatResponse207KB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same through Qt's JSON and the walk over its tree, the way every answer was read before the one-pass
// reader (and the way an answer it leaves is still read): the figure the one-pass reader is measured against.
void readChatResponse207KBQtJson(benchmark::State &state)
{
    const QByteArray body = realResponse();
    const QString videoId = QStringLiteral("abcDEF12345");
    constexpr qsizetype renderers = 15;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        const YouTubeChatParser::ChatResponse response
            = YouTubeChatParser::chatResponseFromJson(document.object(), videoId);
        if (response.paid.size() != renderers || !response.paid.last().message) {
            state.SkipWithError("the response did not give its records");
            break;
        }
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(state.iterations() * body.size());
    state.SetItemsProcessed(state.iterations() * renderers);
}
BENCHMARK(readChatResponse207KBQtJson)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Heap held by six clients: constructed only, and running (bootstrapped against the in-process simulator,
// one poll done, waiting for the next).
void sixIdleClients(benchmark::State &state)
{
    const bool running = state.range(0) == 1;
    PlatformSimulator simulator;
    simulator.listen();
    YouTubeChatSim::install(simulator);
    int reported = 0;
    double perClient = 0;
    for (auto _ : state) {
        // A first client outside the measure warms up Qt's network stack and the simulator.
        auto warmup = makeClient(&reported, simulator.origin());
        if (running)
            QCoro::waitFor(warmup->start());
        QCoreApplication::processEvents();

        const size_t before = heapInUse();
        std::vector<std::unique_ptr<YouTubeChatService>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(makeClient(&reported, simulator.origin()));
            if (running)
                QCoro::waitFor(clients.back()->start());
        }
        QCoreApplication::processEvents();
        const size_t after = heapInUse();
        perClient = (double(after) - double(before)) / 6.0;
        clients.clear();
        warmup.reset();
        QCoreApplication::processEvents();
    }
    state.counters["bytes_per_client"] = perClient;
}
BENCHMARK(sixIdleClients)->Arg(0)->Arg(1)->ArgNames({ "running" })->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each paid message writes a line; the console is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("zellmark.youtube.debug=false"));
    return TestSupport::runBenchmarks(argc, argv);
}
