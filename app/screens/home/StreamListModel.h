#pragma once

#include "Enums.h"
#include "TrackingCore.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The sidebar's rows: a view over the tracking core's streams, in the order they were added. The model
// follows the core's announcements of its changes; it never copies a stream.
class StreamListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar of the main screen, made by its state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        StreamIdRole = Qt::UserRole + 1,
        PlatformRole,
        UrlRole,
        TitleRole,
        ConnectionRole,
        StatusLabelRole,
        StatusLineRole,
        StatusColorRole,
        ViewersRole,
        HasViewersRole,
        MessageCountRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    // The core and the tabs' selection outlive the model.
    StreamListModel(
        const TrackingCore &core, const QMap<Platform, QString> &selectedStream, QObject *parent = nullptr);

    int count() const { return int(m_streams.size()); }

    // The instant the status labels are worked out for ("Connected · 12s ago").
    void setNow(const QDateTime &now);
    const QDateTime &now() const { return m_now; }

    // The tabs' selection changed.
    void selectionChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void streamChanged(int row, TrackingCore::StreamChange change);
    void rowChanged(int row, const QList<int> &roles);
    void allRowsChanged(const QList<int> &roles);

    const QList<ActiveStream> &m_streams;
    const QMap<Platform, QString> &m_selectedStream;
    QDateTime m_now;
};
