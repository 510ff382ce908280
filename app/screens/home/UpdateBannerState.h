#pragma once

#include "UpdateInfo.h"
#include "UpdateService.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// The banner that announces a newer release under the main screen's header: the automatic check at
// start-up that may fill it, the update a manual check found, and the banner's two buttons.
class UpdateBannerState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the main screen's state")
    Q_PROPERTY(bool available READ available NOTIFY availableUpdateChanged)
    Q_PROPERTY(QString version READ version NOTIFY availableUpdateChanged)
    Q_PROPERTY(bool hasDownload READ hasDownload NOTIFY availableUpdateChanged)

public:
    // The check's origin and limits, and "now" for its due time.
    UpdateBannerState(
        UpdateCheckOptions options, std::function<QDateTime()> clock, QObject *parent = nullptr);

    bool available() const { return _availableUpdate.has_value(); }
    QString version() const { return _availableUpdate ? _availableUpdate->version : QString(); }
    bool hasDownload() const { return _availableUpdate && _availableUpdate->downloadUrl; }
    const std::optional<UpdateInfo> &availableUpdate() const { return _availableUpdate; }

    // Checks when the last check is a day old or more, and shows a newer release unless it was dismissed.
    QCoro::Task<> _maybeAutoCheckForUpdate();
    // Remembers the shown version as dismissed, then hides the banner.
    QCoro::Task<> _dismissUpdate();
    // The banner's close button: _dismissUpdate, not waited for.
    Q_INVOKABLE void dismissUpdate();
    // The banner's "Download": opens the update's download address.
    Q_INVOKABLE void _downloadUpdate();
    // The manual check found a newer release (the update hook): shown whatever was dismissed.
    void showUpdate(const UpdateInfo &info);

    // The screen went away: no check or dismissal that is still running changes the banner any more.
    void dispose() { m_disposed = true; }

Q_SIGNALS:
    void availableUpdateChanged();

private:
    void setAvailableUpdate(std::optional<UpdateInfo> info);

    UpdateCheckOptions m_options;
    std::function<QDateTime()> m_clock;
    bool m_disposed = false;
    std::optional<UpdateInfo> _availableUpdate;
};
