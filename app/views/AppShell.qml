import QtQuick
import Zellmark

// Everything the main screen opens, laid over it: the menu's dialogs, the Preferences, the welcome splash,
// the support panel and the window's notice area. The root hands the main screen's requests to the functions
// and objects below; the presenter is the application's navigator, on which the menu's commands present their
// dialogs.
Item {
    id: shell

    // Opens the welcome splash once the window has drawn its first frame.
    property bool welcomeAfterFirstFrame: false

    readonly property DialogPresenter presenter: dialogPresenter
    readonly property NoticeState notices: noticeState
    readonly property PromotionModel promotion: promotionModel
    readonly property PreferencesState preferences: preferencesState

    // Completed when the splash has been closed and that stored.
    signal welcomeFinished
    // The support panel has been closed.
    signal mentionPanelClosed

    function showMentionPanel() {
        mentionPanel.show()
    }
    function showWelcome() {
        splash.show()
    }
    function showPreferences() {
        preferencesDialog.show()
    }
    // A notice at the bottom of the window for the given seconds, replacing the one showing.
    function showNotice(text, seconds) {
        noticeState.show(text, seconds)
    }

    NoticeState {
        id: noticeState
    }

    DialogPresenter {
        id: dialogPresenter

        notices: noticeState
    }

    PromotionModel {
        id: promotionModel

        notices: noticeState
    }

    PreferencesState {
        id: preferencesState

        notices: noticeState
    }

    FirstFrame {
        window: shell.welcomeAfterFirstFrame ? shell.Window.window : null
        onDrawnChanged: {
            if (drawn && dialogPresenter.mounted)
                shell.showWelcome()
        }
    }

    DialogHost {
        anchors.fill: parent
        presenter: dialogPresenter
    }

    MarketingSplash {
        id: splash

        promotion: promotionModel
        onFinished: shell.welcomeFinished()
    }

    MentionPanel {
        id: mentionPanel

        promotion: promotionModel
        onClosed: shell.mentionPanelClosed()
    }

    PreferencesDialog {
        id: preferencesDialog

        preferences: preferencesState
    }

    // Over the main screen; a modal dialog dims it like the rest of the window.
    NoticeArea {
        anchors.fill: parent
        notices: noticeState
    }
}
