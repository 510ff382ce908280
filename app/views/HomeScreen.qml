import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The main screen: header, update banner, stream address row, the body (stream sidebar beside the three
// tabs) and the footer. It lays out what its controller holds and passes every action to it.
Item {
    id: screen

    required property int themeMode
    required property bool initialSidebarExpanded
    required property real initialSidebarWidth
    required property bool showWelcome
    // What the screen opens: the menu's dialogs, the support panel, the notices. The root provides it;
    // without it those controls do nothing.
    property AppShell shell

    // The tracking controller, made once the start-up values above are in.
    readonly property QtObject controller: host.state
    readonly property bool darkTheme: themeMode === ZellmarkAppState.Dark

    // The root's _setThemeMode (onThemeModeChanged): the toggle passes the opposite of the current mode.
    signal themeModeChangeRequested(int mode)

    function callShell(name, ...args) {
        if (screen.shell && typeof screen.shell[name] === "function")
            screen.shell[name](...args)
    }

    HomeScreenHost {
        id: host

        initialSidebarExpanded: screen.initialSidebarExpanded
        initialSidebarWidth: screen.initialSidebarWidth
        showWelcome: screen.showWelcome
    }

    Connections {
        target: screen.controller

        function onNoticeRequested(text, seconds) {
            screen.callShell("showNotice", text, seconds)
        }
        function onScrollRequested(tab, row, alignment, durationMs, easing) {
            const content = screen.controller && layout.item ? layout.item.tabContent(tab) : null
            if (content)
                content.scrollToRow(row, alignment, durationMs, easing)
        }
    }

    Loader {
        id: layout

        anchors.fill: parent
        active: screen.controller !== null
        sourceComponent: mainLayout
    }

    Component {
        id: mainLayout

        ColumnLayout {
            id: column

            readonly property QtObject controller: screen.controller

            function tabContent(tab) {
                return tab === 0 ? allTab : tab === 1 ? youtubeTab : tab === 2 ? rumbleTab : null
            }

            spacing: 0

            HeaderBar {
                objectName: "header"
                Layout.fillWidth: true
                z: 2
                controller: column.controller
                darkTheme: screen.darkTheme
                onThemeToggled: screen.themeModeChangeRequested(
                    screen.darkTheme ? ZellmarkAppState.Light : ZellmarkAppState.Dark)
                onSupportRequested: screen.callShell("showMentionPanel")
                onAboutRequested: screen.callShell("showAbout")
                onUpdateCheckRequested: screen.callShell("runManualUpdateCheck")
                onClearRequested: screen.callShell("showClearHistoryDialog")
            }

            UpdateBanner {
                Layout.fillWidth: true
                controller: column.controller
            }

            StreamInputRow {
                objectName: "inputRow"
                Layout.fillWidth: true
                controller: column.controller
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: ThemeColors.outlineVariant
            }

            Item {
                id: body

                objectName: "body"
                Layout.fillWidth: true
                Layout.fillHeight: true

                StreamSidebar {
                    id: sidebar

                    objectName: "sidebar"
                    visible: column.controller.sidebarExpanded
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    // Reading sidebarWidth ties the binding to the wanted width as well as to the body's.
                    width: visible ? (column.controller.sidebarWidth,
                                      column.controller.displayedSidebarWidth(body.width)) : 0
                    controller: column.controller
                }

                Rectangle {
                    id: divider

                    objectName: "sidebarDivider"
                    visible: sidebar.visible
                    anchors.left: sidebar.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    width: visible ? 6 : 0
                    // Light grey on the light theme; on the dark one a light band would glare, so it takes
                    // the scheme's quiet outline instead.
                    color: ThemeColors.dark ? ThemeColors.outlineVariant : ViewText.sidebarDividerColor

                    MouseArea {
                        property real lastX: 0

                        anchors.fill: parent
                        cursorShape: Qt.SizeHorCursor
                        preventStealing: true
                        onPressed: mouse => lastX = mapToItem(body, mouse.x, 0).x
                        onPositionChanged: mouse => {
                            const x = mapToItem(body, mouse.x, 0).x
                            column.controller.dragSidebar(x - lastX, body.width)
                            lastX = x
                        }
                        onReleased: column.controller.endSidebarDrag()
                        onCanceled: column.controller.endSidebarDrag()
                    }
                }

                ColumnLayout {
                    anchors.left: divider.visible ? divider.right : parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    spacing: 0

                    TabBar {
                        id: tabs

                        objectName: "tabBar"
                        Layout.fillWidth: true
                        Material.background: ThemeColors.surface
                        Material.accent: ThemeColors.primary
                        currentIndex: column.controller.currentTab
                        onCurrentIndexChanged: {
                            if (currentIndex !== column.controller.currentTab)
                                column.controller.currentTab = currentIndex
                        }

                        Repeater {
                            model: [
                                { label: "All", platform: "" },
                                { label: "YouTube", platform: "youtube" },
                                { label: "Rumble", platform: "rumble" }
                            ]

                            TabButton {
                                id: tabButton

                                required property var modelData
                                required property int index

                                objectName: "tab" + index
                                text: modelData.label
                                contentItem: Item {
                                    implicitWidth: tabRow.implicitWidth
                                    implicitHeight: tabRow.implicitHeight

                                    Row {
                                        id: tabRow

                                        anchors.centerIn: parent
                                        spacing: 6

                                        PlatformIcon {
                                            anchors.verticalCenter: parent.verticalCenter
                                            visible: tabButton.modelData.platform.length > 0
                                            platform: tabButton.modelData.platform || "youtube"
                                            size: 18
                                        }

                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: tabButton.text
                                            font.pixelSize: 14
                                            font.weight: Font.Medium
                                            color: tabButton.checked ? ThemeColors.primary
                                                                     : ThemeColors.onSurfaceVariant
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: ThemeColors.outlineVariant
                    }

                    SwipeView {
                        id: views

                        objectName: "tabViews"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        currentIndex: column.controller.currentTab
                        onCurrentIndexChanged: {
                            if (currentIndex !== column.controller.currentTab)
                                column.controller.currentTab = currentIndex
                        }

                        SuperchatList {
                            id: allTab

                            controller: column.controller
                            tab: 0
                            messages: column.controller.allModel
                        }
                        SuperchatList {
                            id: youtubeTab

                            controller: column.controller
                            tab: 1
                            messages: column.controller.youtubeModel
                        }
                        SuperchatList {
                            id: rumbleTab

                            controller: column.controller
                            tab: 2
                            messages: column.controller.rumbleModel
                        }
                    }
                }
            }

            MarketingFooter {
                Layout.fillWidth: true
                controller: column.controller
            }
        }
    }
}
