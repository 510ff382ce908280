#pragma once

#include "ActiveStream.h"
#include "Enums.h"
#include "FooterTotals.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>

class SuperchatListModel;
class TrackingCore;

// The figures of what the current tab lists: the footer's two lines and the header's match count. The sums
// follow each tab's rows as they come (one addition per arriving row); a tab whose rows were refiltered is
// summed again once it is the current one, so the tabs in the background cost nothing. The viewers are
// those of the streams the tab counts: all on the All tab, on a platform tab its streams or only the
// selected one; the search never narrows them.
class FooterState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the main screen's state")
    Q_PROPERTY(int chatCount READ chatCount NOTIFY changed)
    Q_PROPERTY(double usdTotal READ usdTotal NOTIFY changed)
    Q_PROPERTY(QVariantMap otherTotals READ otherTotals NOTIFY changed)
    Q_PROPERTY(qint64 viewerTotal READ viewerTotal NOTIFY changed)
    Q_PROPERTY(QString primaryLine READ primaryLine NOTIFY changed)
    Q_PROPERTY(QString otherLine READ otherLine NOTIFY changed)
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY changed)

public:
    // Views over the screen's tabs, the core's streams and the tabs' selection, which outlive this object.
    FooterState(const std::array<SuperchatListModel *, 3> &tabs, const TrackingCore &core,
        const QMap<Platform, QString> &selectedStream, QObject *parent = nullptr);

    // The tab now shown (0 All, 1 YouTube, 2 Rumble).
    void setCurrentTab(int tab);
    // Something besides the rows and the core's streams changed the figures (the selection).
    void refresh();

    int chatCount() const;
    double usdTotal() const;
    QVariantMap otherTotals() const;
    qint64 viewerTotal() const;
    QString primaryLine() const;
    QString otherLine() const;
    QString matchCountText() const;

Q_SIGNALS:
    void changed();

private:
    // Adds the message in this row of the tab's list to the tab's sums.
    void add(int tab, const SuperchatListModel &model, int row);
    // Sums the tab's rows again when they changed since its last sum.
    void resum(int tab);

    std::array<SuperchatListModel *, 3> m_tabs;
    const QList<ActiveStream> &m_streams;
    const QMap<Platform, QString> &m_selectedStream;
    int m_currentTab = 0;
    std::array<FooterTotals, 3> m_totals;
    std::array<bool, 3> m_stale { false, false, false };
};
