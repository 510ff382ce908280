// The overlay server pushing paid messages to three connected pages (real connections on 127.0.0.1, read
// in the same process): the time from a message's publication to its event's arrival on each page's
// socket, as the median and the worst over 1,000 messages. The pages' reading is part of that time, so it
// is an upper bound on the time to the write. Two paces: one message at a time (each delivered before the
// next, as paid messages come in a stream) and all 1,000 at once (a burst, as after a stalled poll).
//
// And the server at rest: the share of one core the process uses while the overlay is on and no page is
// connected (10 seconds; ZELLMARK_IDLE_SECONDS changes it), against the same span with the overlay off.

#include "BenchmarkMain.h"
#include "EventStreamClient.h"
#include "OverlayServer.h"
#include "SampleMessages.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using TestSupport::EventStreamClient;

namespace {

const QString token = QStringLiteral("0123456789abcdef0123456789abcdef");
constexpr int messageCount = 1000;
constexpr int pageCount = 3;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Setup
{
    OverlayServer server;
    std::vector<std::unique_ptr<EventStreamClient>> pages;
    QList<Superchat> messages;

    bool open()
    {
        if (server.start(0, token))
            return false;
        for (int n = 0; n < pageCount; ++n) {
            pages.push_back(std::make_unique<EventStreamClient>());
            pages.back()->open(server.port(), "/overlay/events?token=" + token.toUtf8());
        }
        for (auto &page : pages) {
            if (!page->waitForEvents(1))
                return false;
        }
        const QDateTime t0 = QDateTime::currentDateTime();
        for (int n = 0; n < messageCount; ++n) {
            Superchat chat = TestSupport::sampleChat(n, QStringLiteral("liveVideo01"), t0);
            chat.id = QStringLiteral("b%1-%2").arg(n).arg(nowNs());
            chat.primaryColor = QStringLiteral("rgba(30,136,229,1)");
            messages.append(chat);
        }
        return true;
    }

    // Microseconds from publication to arrival, for every message on every page.
    std::vector<double> latencies(const std::vector<qint64> &published) const
    {
        std::vector<double> all;
        for (const auto &page : pages) {
            const auto &events = page->events();
            // The first event is the opening list.
            for (int n = 0; n < messageCount; ++n)
                all.push_back(double(events[n + 1].arrivedNs - published[size_t(n)]) / 1000.0);
        }
        return all;
    }
};

void report(benchmark::State &state, std::vector<double> all)
{
    std::sort(all.begin(), all.end());
    state.counters["median_us"] = all[all.size() / 2];
    state.counters["p99_us"] = all[all.size() * 99 / 100];
    state.counters["worst_us"] = all.back();
}

void publishOneAtATime(benchmark::State &state)
{
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup;
        if (!setup.open()) {
            state.SkipWithError("the overlay did not start");
            return;
        }
        std::vector<qint64> published;
        state.ResumeTiming();
        for (int n = 0; n < messageCount; ++n) {
            published.push_back(nowNs());
            setup.server.publish(setup.messages[n]);
            for (auto &page : setup.pages) {
                if (!page->waitForEvents(n + 2)) {
                    state.SkipWithError("a page missed a message");
                    return;
                }
            }
        }
        state.PauseTiming();
        const std::vector<double> round = setup.latencies(published);
        all.insert(all.end(), round.begin(), round.end());
        state.ResumeTiming();
    }
    report(state, all);
}

void publishBurst(benchmark::State &state)
{
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup;
        if (!setup.open()) {
            state.SkipWithError("the overlay did not start");
            return;
        }
        std::vector<qint64> published;
        state.ResumeTiming();
        for (int n = 0; n < messageCount; ++n) {
            published.push_back(nowNs());
            setup.server.publish(setup.messages[n]);
        }
        for (auto &page : setup.pages) {
            if (!page->waitForEvents(messageCount + 1, 30000)) {
                state.SkipWithError("a page missed a message");
                return;
            }
        }
        state.PauseTiming();
        const std::vector<double> round = setup.latencies(published);
        all.insert(all.end(), round.begin(), round.end());
        state.ResumeTiming();
    }
    report(state, all);
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// range(0): 1 with the overlay on, 0 with it off.
void idleProcess(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIntValue("ZELLMARK_IDLE_SECONDS") > 0
        ? qEnvironmentVariableIntValue("ZELLMARK_IDLE_SECONDS")
        : 10;
    for (auto _ : state) {
        OverlayServer server;
        if (state.range(0) && server.start(0, token)) {
            state.SkipWithError("the overlay did not start");
            return;
        }
        const double before = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["cpu_share_percent"] = (cpuSeconds() - before) / seconds * 100.0;
    }
}

} // namespace

BENCHMARK(publishOneAtATime)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(publishBurst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(idleProcess)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return TestSupport::runBenchmarks(argc, argv);
}
