// Throughput of the Rumble chat client's event path: bytes of the event stream through line splitting and
// UTF-8 decoding, JSON decoding and rant handling, as the client runs it on each readyRead (no HTTP).
#include "EventStreamReader.h"
#include "RumbleEventHandler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int EventsPerStream = 200;
constexpr int ChatPerEvent = 20;
constexpr int RantsPerEvent = 2;
constexpr qsizetype ChunkBytes = 16 * 1024; // about what one readyRead brings

QJsonArray users()
{
    QJsonArray list;
    for (int i = 0; i < 25; ++i) {
        list.append(QJsonObject { { u"id"_s, QString::number(880000 + i) },
            { u"username"_s, QStringLiteral("viewer_%1").arg(i) },
            { u"link"_s, QStringLiteral("/user/viewer_%1").arg(i) }, { u"is_follower"_s, i % 2 == 0 } });
    }
    return list;
}

// A stream as Rumble sends it: an init event with the tiers, then messages events of 20 chat messages and
// 2 rants, each rant with a new id.
QByteArray makeStream()
{
    QJsonArray levels;
    for (const double price : { 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 300.0, 400.0, 500.0 })
        levels.append(QJsonObject { { u"price_dollars"_s, price }, { u"duration"_s, 120 },
            { u"colors"_s,
                QJsonObject {
                    { u"main"_s, u"#f5a623"_s }, { u"bg"_s, u"#fff"_s }, { u"bg2"_s, u"#eee"_s } } } });
    QByteArray stream = "event: init\ndata: "
        + QJsonDocument(
            QJsonObject { { u"type"_s, u"init"_s },
                { u"data"_s,
                    QJsonObject { { u"users"_s, users() }, { u"messages"_s, QJsonArray {} },
                        { u"config"_s,
                            QJsonObject { { u"rants"_s, QJsonObject { { u"levels"_s, levels } } } } } } } })
              .toJson(QJsonDocument::Compact)
        + "\n\n";

    int id = 0;
    for (int event = 0; event < EventsPerStream; ++event) {
        QJsonArray messages;
        for (int i = 0; i < ChatPerEvent + RantsPerEvent; ++i) {
            QJsonObject message { { u"id"_s, QString::number(1700000000 + ++id) },
                { u"time"_s, u"2025-06-01T18:00:00+00:00"_s },
                { u"user_id"_s, QString::number(880000 + id % 25) },
                { u"text"_s, QStringLiteral("Grüße aus München, message number %1 of the stream 🍺").arg(id) },
                { u"blocks"_s,
                    QJsonArray { QJsonObject { { u"type"_s, u"text.1"_s },
                        { u"data"_s, QJsonObject { { u"text"_s, u"x"_s } } } } } } };
            if (i % 11 == 10)
                message.insert(u"rant"_s,
                    QJsonObject { { u"price_cents"_s, 100 * (1 + id % 50) }, { u"duration"_s, 120 },
                        { u"expires_on"_s, u"2025-06-01T18:02:00+00:00"_s } });
            messages.append(message);
        }
        stream += "data: "
            + QJsonDocument(
                QJsonObject { { u"type"_s, u"messages"_s },
                    { u"data"_s, QJsonObject { { u"messages"_s, messages }, { u"users"_s, users() } } } })
                  .toJson(QJsonDocument::Compact)
            + "\n\n";
    }
    return stream;
}

const QByteArray &stream()
{
    static const QByteArray bytes = makeStream();
    return bytes;
}

void silenceClientLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("zellmark.rumble.debug=false"));
}

// The whole path: chunks -> lines -> events -> JSON -> rants.
void BM_EventStreamToRants(benchmark::State &state)
{
    silenceClientLog();
    const QByteArray &bytes = stream();
    qint64 rants = 0;
    for (auto _ : state) {
        EventStreamReader reader;
        RumbleEventHandler handler(QStringLiteral("vbench"), [&](const Superchat &chat) {
            benchmark::DoNotOptimize(chat.amountValue);
            ++rants;
        });
        QStringList events;
        for (qsizetype offset = 0; offset < bytes.size(); offset += ChunkBytes) {
            events.clear();
            reader.feed(
                QByteArrayView(bytes).sliced(offset, std::min(ChunkBytes, bytes.size() - offset)), events);
            for (const QString &event : std::as_const(events))
                handler.handleSseData(event);
        }
    }
    if (rants != qint64(state.iterations()) * EventsPerStream * RantsPerEvent)
        state.SkipWithError("not every rant was reported");
    state.SetItemsProcessed(state.iterations() * EventsPerStream);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["event_bytes"] = double(bytes.size()) / EventsPerStream;
}
BENCHMARK(BM_EventStreamToRants)->Unit(benchmark::kMillisecond);

// Line splitting and UTF-8 decoding alone.
void BM_EventStreamReader(benchmark::State &state)
{
    const QByteArray &bytes = stream();
    for (auto _ : state) {
        EventStreamReader reader;
        QStringList events;
        qsizetype count = 0;
        for (qsizetype offset = 0; offset < bytes.size(); offset += ChunkBytes) {
            // Handed on and released chunk by chunk, as the client does.
            events.clear();
            reader.feed(
                QByteArrayView(bytes).sliced(offset, std::min(ChunkBytes, bytes.size() - offset)), events);
            count += events.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * EventsPerStream);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_EventStreamReader)->Unit(benchmark::kMillisecond);

// JSON decoding and rant handling alone, on the events' texts.
void BM_RantHandling(benchmark::State &state)
{
    silenceClientLog();
    EventStreamReader reader;
    QStringList events;
    reader.feed(stream(), events);
    for (auto _ : state) {
        RumbleEventHandler handler(QStringLiteral("vbench"),
            [](const Superchat &chat) { benchmark::DoNotOptimize(chat.amountValue); });
        for (const QString &event : std::as_const(events))
            handler.handleSseData(event);
    }
    state.SetItemsProcessed(state.iterations() * EventsPerStream);
}
BENCHMARK(BM_RantHandling)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
