#include "StreamListModel.h"

#include "SidebarText.h"

StreamListModel::StreamListModel(
    const TrackingCore &core, const QMap<Platform, QString> &selectedStream, QObject *parent)
    : QAbstractListModel(parent)
    , m_streams(core.activeStreams())
    , m_selectedStream(selectedStream)
    , m_now(QDateTime::currentDateTime())
{
    connect(
        &core, &TrackingCore::streamAboutToBeAdded, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&core, &TrackingCore::streamAdded, this, [this] {
        endInsertRows();
        Q_EMIT countChanged();
    });
    connect(&core, &TrackingCore::streamAboutToBeRemoved, this,
        [this](int row) { beginRemoveRows({}, row, row); });
    connect(&core, &TrackingCore::streamRemoved, this, [this] {
        endRemoveRows();
        Q_EMIT countChanged();
    });
    connect(&core, &TrackingCore::streamsAboutToBeCleared, this, [this] { beginResetModel(); });
    connect(&core, &TrackingCore::streamsCleared, this, [this] {
        endResetModel();
        Q_EMIT countChanged();
    });
    connect(&core, &TrackingCore::streamChanged, this, &StreamListModel::streamChanged);
    connect(
        &core, &TrackingCore::messageCountsChanged, this, [this] { allRowsChanged({ MessageCountRole }); });
}

void StreamListModel::setNow(const QDateTime &now)
{
    m_now = now;
    // Only the labels read the clock; the rest of each row stays as it is.
    allRowsChanged({ StatusLabelRole, StatusLineRole });
}

void StreamListModel::streamChanged(int row, TrackingCore::StreamChange change)
{
    switch (change) {
    case TrackingCore::StreamChange::status:
        rowChanged(row, { ConnectionRole, StatusLabelRole, StatusLineRole, StatusColorRole });
        return;
    case TrackingCore::StreamChange::meta:
        rowChanged(row, { TitleRole });
        return;
    case TrackingCore::StreamChange::viewers:
        rowChanged(row, { ViewersRole, HasViewersRole, StatusLineRole });
        return;
    case TrackingCore::StreamChange::messageCount:
        rowChanged(row, { MessageCountRole });
        return;
    }
}

void StreamListModel::selectionChanged()
{
    allRowsChanged({ SelectedRole });
}

void StreamListModel::rowChanged(int row, const QList<int> &roles)
{
    if (row < 0 || row >= count())
        return;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, roles);
}

void StreamListModel::allRowsChanged(const QList<int> &roles)
{
    if (count() == 0)
        return;
    Q_EMIT dataChanged(index(0), index(count() - 1), roles);
}

int StreamListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StreamListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ActiveStream &stream = m_streams.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return Format::streamTitle(stream.ref, stream.meta);
    case StreamIdRole:
        return stream.ref.id;
    case PlatformRole:
        return toName(stream.ref.platform);
    case UrlRole:
        return stream.ref.url;
    case ConnectionRole:
        return toName(stream.status.connection);
    case StatusLabelRole:
        return Format::statusLabel(stream.status, m_now);
    case StatusLineRole: {
        std::optional<qint64> viewers;
        if (stream.viewers)
            viewers = *stream.viewers;
        return Format::statusLine(stream.status, viewers, m_now);
    }
    case StatusColorRole:
        return Format::statusColor(stream.status.connection);
    case ViewersRole:
        return stream.viewers.value_or(-1);
    case HasViewersRole:
        return stream.viewers.has_value();
    case MessageCountRole:
        return qint64(stream.messageCount);
    case SelectedRole:
        return m_selectedStream.value(stream.ref.platform) == stream.ref.id
            && m_selectedStream.contains(stream.ref.platform);
    }
    return {};
}

QHash<int, QByteArray> StreamListModel::roleNames() const
{
    return {
        { StreamIdRole, "streamId" },
        { PlatformRole, "platform" },
        { UrlRole, "url" },
        { TitleRole, "title" },
        { ConnectionRole, "connection" },
        { StatusLabelRole, "statusLabel" },
        { StatusLineRole, "statusLine" },
        { StatusColorRole, "statusColor" },
        { ViewersRole, "viewers" },
        { HasViewersRole, "hasViewers" },
        { MessageCountRole, "messageCount" },
        { SelectedRole, "selected" },
    };
}
