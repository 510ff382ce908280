import QtQuick
import QtQuick.Controls.Material
import Zellmark

// The application root: the theme of the whole window and its only page, the main screen.
Item {
    id: root

    required property ZellmarkAppState appState

    function _setThemeMode(mode: int) {
        appState._setThemeMode(mode)
    }

    anchors.fill: parent

    // Every control takes its colours from the generated scheme; ThemeColors blends them on a change.
    Material.theme: appState.dark ? Material.Dark : Material.Light
    Material.accent: ThemeColors.primary
    Material.primary: ThemeColors.primary
    Material.background: ThemeColors.surface
    Material.foreground: ThemeColors.onSurface

    Binding {
        target: ThemeColors
        property: "dark"
        value: root.appState.dark
    }

    // The window behind the page (also what shows before the first page is laid out).
    Binding {
        target: root.Window.window
        property: "color"
        value: ThemeColors.surface
        when: root.Window.window !== null
    }

    Rectangle {
        anchors.fill: parent
        color: ThemeColors.surface
    }

    HomeScreen {
        id: home

        anchors.fill: parent
        themeMode: root.appState.themeMode
        initialSidebarExpanded: root.appState.initialSidebarExpanded
        initialSidebarWidth: root.appState.initialSidebarWidth
        startAddresses: root.appState.startAddresses
        onThemeModeChangeRequested: mode => root._setThemeMode(mode)
        // What the screen opens over itself.
        onNoticeRequested: (text, seconds) => appShell.showNotice(text, seconds)
        onSupportPanelRequested: appShell.showMentionPanel()
        onPreferencesRequested: appShell.showPreferences()
        onAboutRequested: appShell.presenter.showAbout()
        onUpdateCheckRequested: appShell.presenter.runManualUpdateCheck()
        onClearHistoryRequested: appShell.presenter.showClearHistoryDialog()
    }

    // The dialogs, the splash, the support panel and the notices, over the main screen. Its presenter is
    // the navigator while the main screen is shown.
    AppShell {
        id: appShell

        anchors.fill: parent
        welcomeAfterFirstFrame: root.appState.showWelcome

        Component.onCompleted: root.appState.navigator = appShell.presenter
    }

    // The paid-message alerts: what the main screen newly stores, as the Preferences say.
    AlertCenter {
        preferences: appShell.preferences
        source: home.tracking
    }

    // The on-stream overlay: served while the Preferences say so, fed with what the main screen newly
    // stores.
    OverlayCenter {
        preferences: appShell.preferences
        source: home.tracking
    }
}
