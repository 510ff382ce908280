import QtQuick
import Zellmark

// The main screen: the controller, made from the start-up values, and its layout (MainLayout). What the
// screen opens over itself (the menu's dialogs, the Preferences, the support panel, the notices) it asks
// for with the signals below, which the root carries out; unanswered, they do nothing.
Item {
    id: screen

    required property int themeMode
    required property bool initialSidebarExpanded
    required property real initialSidebarWidth
    // Tracked as if pasted once the screen is up (the addresses the application was started with).
    property list<string> startAddresses: []

    // The tracking controller, made once the start-up values above are in.
    readonly property HomeScreenState controller: host.state
    // Its tracking core, which the alerts and the overlay follow.
    readonly property TrackingCore tracking: host.tracking
    readonly property bool darkTheme: themeMode === ZellmarkAppState.Dark

    // The root's _setThemeMode (onThemeModeChanged): the toggle passes the opposite of the current mode.
    signal themeModeChangeRequested(int mode)
    // A notice at the bottom of the window for the given seconds.
    signal noticeRequested(string text, int seconds)
    signal supportPanelRequested
    signal preferencesRequested
    signal aboutRequested
    signal updateCheckRequested
    signal clearHistoryRequested

    HomeScreenHost {
        id: host

        initialSidebarExpanded: screen.initialSidebarExpanded
        initialSidebarWidth: screen.initialSidebarWidth
        startAddresses: screen.startAddresses
    }

    Connections {
        target: screen.controller

        function onNoticeRequested(text: string, seconds: int) {
            screen.noticeRequested(text, seconds)
        }
    }

    // The layout, made once the controller exists. (Loaded by address with the screen handed over: a
    // component declared here would have to reach the screen from outside, which Qt 6.4's Loader refuses
    // for a bound component.)
    Loader {
        id: layout

        anchors.fill: parent
    }

    onControllerChanged: {
        if (controller)
            layout.setSource("MainLayout.qml", { screen: screen })
    }
}
