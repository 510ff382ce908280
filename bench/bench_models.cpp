#include "ListedSuperchats.h"
#include "SampleMessages.h"
#include "Superchat.h"
#include "SuperchatListModel.h"

#include <QJsonObject>

#include <benchmark/benchmark.h>

// Amount parsing and record building, the per-message work every chat client does; what the main screen's
// list costs a view per row.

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

// What a tab's view asks of one visible row: every role the delegate binds, read from the compact records
// without rebuilding the message.
static void BM_rowData(benchmark::State &state)
{
    ListedSuperchats listed;
    const QDateTime now = QDateTime::currentDateTime();
    for (int n = 0; n < 1000; ++n)
        listed.append(TestSupport::sampleChat(n, QStringLiteral("abcDEF12345"), now.addMSecs(n)));
    SuperchatListModel tab(listed, std::nullopt);
    const QList<int> roles = tab.roleNames().keys();
    int row = 0;
    for (auto _ : state) {
        const QModelIndex index = tab.index(row);
        for (const int role : roles) {
            if (role != SuperchatListModel::ReceivedAtRole)
                benchmark::DoNotOptimize(tab.data(index, role));
        }
        row = (row + 1) % tab.count();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_rowData);

// A whole message rebuilt from its compact record, for the few callers that hand one on.
static void BM_rebuildListedMessage(benchmark::State &state)
{
    ListedSuperchats listed;
    const QDateTime now = QDateTime::currentDateTime();
    for (int n = 0; n < 1000; ++n)
        listed.append(TestSupport::sampleChat(n, QStringLiteral("abcDEF12345"), now.addMSecs(n)));
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(listed.superchat(i));
        i = (i + 1) % listed.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_rebuildListedMessage);

BENCHMARK_MAIN();
