import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The main screen. Its header carries the theme toggle; the sidebar, the lists and the footer fill the
// body below it.
Item {
    id: screen

    required property int themeMode
    required property bool initialSidebarExpanded
    required property real initialSidebarWidth
    required property bool showWelcome
    // What the screen opens: the menu's dialogs, the support panel, the notices.
    property AppShell shell

    // The root's _setThemeMode (onThemeModeChanged): the toggle passes the opposite of the current mode.
    signal themeModeChangeRequested(int mode)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ToolBar {
            Layout.fillWidth: true
            Material.background: ThemeColors.surfaceContainer
            Material.foreground: ThemeColors.onSurface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8

                Label {
                    text: "Zellmark"
                    font.pixelSize: 20
                    color: ThemeColors.onSurface
                    Layout.fillWidth: true
                }

                ToolButton {
                    objectName: "themeToggle"
                    text: screen.themeMode === ZellmarkAppState.Dark ? "\u2600" : "\u263E"
                    font.pixelSize: 18
                    ToolTip.visible: hovered
                    ToolTip.text: screen.themeMode === ZellmarkAppState.Dark ? "Switch to light mode" : "Switch to dark mode"
                    onClicked: screen.themeModeChangeRequested(
                        screen.themeMode === ZellmarkAppState.Dark ? ZellmarkAppState.Light : ZellmarkAppState.Dark)
                }
            }
        }

        Item {
            objectName: "body"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
