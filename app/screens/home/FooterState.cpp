#include "FooterState.h"

#include "ScreenText.h"
#include "SuperchatListModel.h"
#include "TrackingCore.h"

FooterState::FooterState(const std::array<SuperchatListModel *, 3> &tabs, const TrackingCore &core,
    const QMap<Platform, QString> &selectedStream, QObject *parent)
    : QObject(parent)
    , m_tabs(tabs)
    , m_streams(core.activeStreams())
    , m_selectedStream(selectedStream)
{
    // The viewers shown are the tracked streams' own.
    connect(&core, &TrackingCore::streamCountChanged, this, &FooterState::refresh);
    connect(&core, &TrackingCore::streamChanged, this, [this](int, TrackingCore::StreamChange change) {
        if (change == TrackingCore::StreamChange::viewers)
            refresh();
    });
    for (int tab = 0; tab < int(m_tabs.size()); ++tab) {
        const SuperchatListModel *model = m_tabs[tab];
        connect(model, &SuperchatListModel::rowsAppended, this, [this, tab, model](int first, int last) {
            if (m_stale[tab])
                return;
            for (int row = first; row <= last; ++row)
                add(tab, *model, row);
            if (tab == m_currentTab)
                Q_EMIT changed();
        });
        connect(model, &SuperchatListModel::rowsReset, this, [this, tab] {
            m_stale[tab] = true;
            if (tab == m_currentTab)
                resum(tab);
        });
    }
}

void FooterState::add(int tab, const SuperchatListModel &model, int row)
{
    const ListedSuperchats &messages = model.source();
    const qsizetype index = model.sourceIndex(row);
    m_totals[tab].add(messages.currency(index), messages.amountValue(index));
}

void FooterState::setCurrentTab(int tab)
{
    if (tab < 0 || tab >= int(m_tabs.size()) || tab == m_currentTab)
        return;
    m_currentTab = tab;
    resum(tab);
    Q_EMIT changed();
}

void FooterState::refresh()
{
    Q_EMIT changed();
}

void FooterState::resum(int tab)
{
    if (!m_stale[tab])
        return;
    m_stale[tab] = false;
    const SuperchatListModel *model = m_tabs[tab];
    m_totals[tab].clear();
    for (int row = 0; row < model->count(); ++row)
        add(tab, *model, row);
    if (tab == m_currentTab)
        Q_EMIT changed();
}

int FooterState::chatCount() const
{
    return int(m_totals[m_currentTab].chatCount());
}

double FooterState::usdTotal() const
{
    return m_totals[m_currentTab].usdTotal();
}

QVariantMap FooterState::otherTotals() const
{
    QVariantMap result;
    const QMap<QString, double> totals = m_totals[m_currentTab].otherTotals();
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

qint64 FooterState::viewerTotal() const
{
    const std::optional<Platform> platform = m_tabs[m_currentTab]->platform();
    std::optional<QString> selected;
    if (platform) {
        const auto it = m_selectedStream.constFind(*platform);
        if (it != m_selectedStream.cend())
            selected = *it;
    }
    qint64 total = 0;
    for (const ActiveStream &stream : m_streams) {
        if (platform && stream.ref.platform != *platform)
            continue;
        if (selected && stream.ref.id != *selected)
            continue;
        total += stream.viewers.value_or(0);
    }
    return total;
}

QString FooterState::primaryLine() const
{
    return Format::formatPrimaryLine(chatCount(), usdTotal(), viewerTotal());
}

QString FooterState::otherLine() const
{
    return Format::formatOtherCurrencies(m_totals[m_currentTab].otherTotals());
}

QString FooterState::matchCountText() const
{
    return Format::matchCountText(chatCount());
}
