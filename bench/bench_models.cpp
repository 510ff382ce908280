#include "Superchat.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

// Amount parsing and record building, the per-message work every chat client does.

static void BM_parseAmount(benchmark::State &state)
{
    const QStringList amounts = { QStringLiteral("$5.00"), QStringLiteral("CA$10.00"),
        QStringLiteral("€5,00"), QStringLiteral("£1,234.56"), QStringLiteral("￥846"),
        QStringLiteral("CZK\u00A020.00"), QStringLiteral("₩10,000"), QStringLiteral("R$ 10,50") };
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Superchat::_parseAmount(amounts[i]));
        i = (i + 1) % amounts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_parseAmount);

static void BM_fromScrapedJson(benchmark::State &state)
{
    const QJsonObject map {
        { QStringLiteral("id"), QStringLiteral("ChwKGkNLekIyWjZMb3Y4Q0ZhdkN3Z1FkdVAwSUFn") },
        { QStringLiteral("type"), QStringLiteral("superchat") },
        { QStringLiteral("author"), QStringLiteral("  Ada Lovelace ") },
        { QStringLiteral("amountRaw"), QStringLiteral("CA$10.00") },
        { QStringLiteral("timestamp"), QStringLiteral("10:13 PM") },
        { QStringLiteral("message"), QStringLiteral("Great stream! :red_heart: keep going") },
        { QStringLiteral("stickerUrl"), QJsonValue::Null },
        { QStringLiteral("primaryColor"), QStringLiteral("rgba(30,136,229,1.00)") },
    };
    const QString streamId = QStringLiteral("abcDEF12345");
    for (auto _ : state)
        benchmark::DoNotOptimize(Superchat::fromScrapedJson(map, Platform::youtube, streamId));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fromScrapedJson);

BENCHMARK_MAIN();
