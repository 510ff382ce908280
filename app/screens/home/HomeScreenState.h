#pragma once

#include "FooterState.h"
#include "HomeScreenOptions.h"
#include "SearchState.h"
#include "SidebarState.h"
#include "StatusClock.h"
#include "StorageStatus.h"
#include "StreamListModel.h"
#include "TabsState.h"
#include "TrackingCore.h"
#include "UpdateBannerState.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The main screen's state. The tracking itself (the streams, their clients, the messages in memory) is the
// tracking core's (`tracking`); this object holds what only the window has: the address row, the resume
// offer's wording, and the parts of the screen, which QML reaches as constant properties: the tabs with
// their lists, the sidebar's rows and layout, the search, the current tab's figures and the update banner.
// Each part follows the core's changes itself. The views only bind to these objects and call their
// operations; none of them touches an item, and the window is asked to scroll or to show a notice through
// intent signals.
class HomeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by HomeScreenHost once the screen's start-up values are in")
    Q_PROPERTY(TrackingCore *tracking READ tracking CONSTANT)
    Q_PROPERTY(StreamListModel *streams READ streams CONSTANT)
    Q_PROPERTY(TabsState *tabs READ tabs CONSTANT)
    Q_PROPERTY(SidebarState *sidebar READ sidebar CONSTANT)
    Q_PROPERTY(SearchState *search READ search CONSTANT)
    Q_PROPERTY(FooterState *footer READ footer CONSTANT)
    Q_PROPERTY(UpdateBannerState *updateBanner READ updateBanner CONSTANT)
    // The paid messages the database has not stored yet (the database's own status).
    Q_PROPERTY(StorageStatus *storage READ storage CONSTANT)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(int streamCount READ streamCount NOTIFY streamCountChanged)
    // The streams tracked when the application last closed or crashed, offered while none is tracked;
    // zero once taken up, dismissed, or a stream was added.
    Q_PROPERTY(int resumeCount READ resumeCount NOTIFY resumeCountChanged)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY resumeCountChanged)

public:
    // Initialisation: the core, the tabs, the clock, the hook slots of the menu commands and (when enabled)
    // the automatic update check.
    explicit HomeScreenState(HomeScreenOptions options = {}, QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Disposal: stops the timers, the core's every viewer poller and chat client, and empties the hook slots
    // this screen filled. Nothing of this object runs afterwards. Also run by the destructor.
    void dispose();
    bool isMounted() const { return !m_disposed; }

    TrackingCore *tracking() const { return m_tracking; }
    StreamListModel *streams() const { return m_streamModel; }
    TabsState *tabs() const { return m_tabs; }
    SidebarState *sidebar() const { return m_sidebar; }
    SearchState *search() const { return m_search; }
    FooterState *footer() const { return m_footer; }
    UpdateBannerState *updateBanner() const { return m_updateBanner; }
    StorageStatus *storage() const { return m_tracking->storage(); }
    StatusClock *clock() const { return m_clock; }

    const QString &urlText() const { return m_urlText; }
    void setUrlText(const QString &text);
    int streamCount() const { return m_tracking->streamCount(); }
    int resumeCount() const { return int(m_tracking->resumable().size()); }
    QString resumeText() const;

    // ---- Operations
    // Adds the address row's stream through the core; once it is tracked the row empties.
    QCoro::Task<> _addStream();
    // For the address row: starts _addStream without waiting for it.
    Q_INVOKABLE void addStream();

Q_SIGNALS:
    void urlTextChanged();
    void streamCountChanged();
    void resumeCountChanged();
    // Intent: show a transient notice at the bottom of the window.
    void noticeRequested(const QString &text, int seconds);
    // Intent: the address row's stream was added; the row lets go of the keyboard focus, so no cursor
    // blinks (and redraws the window) while the streamer is on air.
    void addressTaken();

private:
    // The clock runs while a stream is tracked.
    void updateClock();

    HomeScreenOptions m_options;
    bool m_disposed = false;

    QString m_urlText;
    TrackingCore *m_tracking = nullptr;
    SearchState *m_search = nullptr;
    TabsState *m_tabs = nullptr;
    StreamListModel *m_streamModel = nullptr;
    SidebarState *m_sidebar = nullptr;
    FooterState *m_footer = nullptr;
    UpdateBannerState *m_updateBanner = nullptr;
    StatusClock *m_clock = nullptr;
};
