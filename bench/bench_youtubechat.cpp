// Cost of the YouTube chat client: reading one busy poll response, and the memory an idle client holds.
#include "BenchmarkMain.h"
#include "PlatformSimulator.h"
#include "YouTubeChatParser.h"
#include "YouTubeChatService.h"
#include "YouTubeChatSim.h"

#include <QCoreApplication>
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
