#include "FooterTotals.h"
#include "Highlight.h"
#include "MessageColor.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

QList<Superchat> sampleMessages(int count)
{
    const QStringList codes { QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("USD"),
        QStringLiteral("EUR"), QStringLiteral("CAD"), QStringLiteral("GBP") };
    QList<Superchat> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        Superchat chat;
        chat.amountValue = static_cast<double>(i % 10000) / 100.0;
        chat.currency = codes.at(i % codes.size());
        messages.append(chat);
    }
    return messages;
}

// What the controller pays when one message arrives in a tab that already lists 100,000.
void BM_FooterTotalsAddOne(benchmark::State &state)
{
    const QList<Superchat> messages = sampleMessages(100000);
    FooterTotals totals = FooterTotals::of(messages);
    const Superchat arriving = messages.at(3);
    for (auto _ : state) {
        totals.add(arriving);
        benchmark::DoNotOptimize(totals.usdTotal());
        totals.remove(arriving);
    }
}
BENCHMARK(BM_FooterTotalsAddOne);

// Summing a whole tab from scratch, as after a search changes which messages it lists.
void BM_FooterTotalsOf100k(benchmark::State &state)
{
    const QList<Superchat> messages = sampleMessages(100000);
    for (auto _ : state) {
        const FooterTotals totals = FooterTotals::of(messages);
        benchmark::DoNotOptimize(totals.chatCount());
    }
}
BENCHMARK(BM_FooterTotalsOf100k)->Unit(benchmark::kMillisecond);

void BM_HighlightRuns(benchmark::State &state)
{
    const QString text
        = QStringLiteral("Thanks for the great stream, Daniel! Greetings from Anna and the whole gang");
    for (auto _ : state)
        benchmark::DoNotOptimize(Format::highlightRuns(text, QStringLiteral("AN")));
}
BENCHMARK(BM_HighlightRuns);

void BM_ParseRgba(benchmark::State &state)
{
    const std::optional<QString> text = QStringLiteral("rgba(230,33,23,1.00)");
    for (auto _ : state)
        benchmark::DoNotOptimize(Format::parseRgba(text));
}
BENCHMARK(BM_ParseRgba);

} // namespace

BENCHMARK_MAIN();
