pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Templates as T
import Zellmark

// The main screen's layout once its controller exists: header, update banner, stream address row, the body
// (stream sidebar beside the three tabs) and the footer. It lays out what the controller holds and passes
// every action to it.
ColumnLayout {
    id: column

    // The screen it lays out, for its start-up values and the requests it passes up (theme, dialogs).
    required property HomeScreen screen
    readonly property HomeScreenState controller: screen.controller

    function tabContent(tab: int): SuperchatList {
        switch (tab) {
        case TabsState.AllTab:
            return allTab
        case TabsState.YouTubeTab:
            return youtubeTab
        case TabsState.RumbleTab:
            return rumbleTab
        }
        return null
    }

    function currentList(): SuperchatList {
        return tabContent(controller.tabs.currentTab)
    }

    spacing: 0

    Connections {
        target: column.controller.tabs

        function onScrollRequested(tab: int, row: int, alignment: real, durationMs: int, easing: string) {
            const content = column.tabContent(tab)
            if (content)
                content.scrollToRow(row, alignment, durationMs, easing)
        }
    }

    // The keyboard shortcuts, listed in the About dialog. A text field keeps the keys it edits with (Home,
    // End, Space), and an open dialog keeps them all.
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: header.focusSearch()
    }
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: inputRow.focusAddress()
    }
    Shortcut {
        sequence: "Escape"
        enabled: column.controller.search.text.length > 0
        onActivated: column.controller.search._clearSearch()
    }
    Shortcut {
        sequence: "Ctrl+1"
        onActivated: column.controller.tabs.currentTab = TabsState.AllTab
    }
    Shortcut {
        sequence: "Ctrl+2"
        onActivated: column.controller.tabs.currentTab = TabsState.YouTubeTab
    }
    Shortcut {
        sequence: "Ctrl+3"
        onActivated: column.controller.tabs.currentTab = TabsState.RumbleTab
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: column.screen.preferencesRequested()
    }
    Shortcut {
        sequence: "Ctrl+Shift+A"
        onActivated: column.controller.tabs.markAllRead()
    }
    Shortcut {
        sequences: ["Down"]
        onActivated: column.currentList().stepKeyRow(1)
    }
    Shortcut {
        sequences: ["Up"]
        onActivated: column.currentList().stepKeyRow(-1)
    }
    Shortcut {
        sequences: ["PgDown"]
        onActivated: column.currentList().pageKeyRow(1)
    }
    Shortcut {
        sequences: ["PgUp"]
        onActivated: column.currentList().pageKeyRow(-1)
    }
    Shortcut {
        sequences: ["Home", "Ctrl+Home"]
        onActivated: column.currentList().moveKeyRow(0)
    }
    Shortcut {
        sequences: ["End", "Ctrl+End"]
        onActivated: column.currentList().moveKeyRow(column.currentList().messages.count - 1)
    }
    // A button with the keyboard takes Space itself: the key presses it, as everywhere else.
    Shortcut {
        sequence: "Space"
        enabled: !(column.Window.activeFocusItem instanceof T.AbstractButton)
        onActivated: column.currentList().toggleKeyRow()
    }

    HeaderBar {
        id: header

        objectName: "header"
        Layout.fillWidth: true
        z: 2
        sidebar: column.controller.sidebar
        search: column.controller.search
        footer: column.controller.footer
        darkTheme: column.screen.darkTheme
        onThemeToggled: column.screen.themeModeChangeRequested(
            column.screen.darkTheme ? ZellmarkAppState.Light : ZellmarkAppState.Dark)
        onSupportRequested: column.screen.supportPanelRequested()
        onPreferencesRequested: column.screen.preferencesRequested()
        onAboutRequested: column.screen.aboutRequested()
        onUpdateCheckRequested: column.screen.updateCheckRequested()
        onClearRequested: column.screen.clearHistoryRequested()
        onMarkAllReadRequested: column.controller.tabs.markAllRead()
    }

    UpdateBanner {
        Layout.fillWidth: true
        banner: column.controller.updateBanner
    }

    StorageStrip {
        Layout.fillWidth: true
        storage: column.controller.storage
    }

    StreamInputRow {
        id: inputRow

        objectName: "inputRow"
        Layout.fillWidth: true
        controller: column.controller
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Units.divider
        color: ThemeColors.outlineVariant
    }

    Item {
        id: body

        objectName: "body"
        Layout.fillWidth: true
        Layout.fillHeight: true

        // The sidebar's displayed width follows the body's.
        Binding {
            target: column.controller.sidebar
            property: "bodyWidth"
            value: body.width
        }

        StreamSidebar {
            id: sidebar

            objectName: "sidebar"
            visible: column.controller.sidebar.expanded
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: visible ? column.controller.sidebar.displayedWidth : 0
            controller: column.controller
        }

        Rectangle {
            id: divider

            objectName: "sidebarDivider"
            visible: sidebar.visible
            anchors.left: sidebar.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: visible ? Units.sidebarDividerWidth : 0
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
                    column.controller.sidebar.drag(x - lastX)
                    lastX = x
                }
                onReleased: column.controller.sidebar.endDrag()
                onCanceled: column.controller.sidebar.endDrag()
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
                currentIndex: column.controller.tabs.currentTab
                onCurrentIndexChanged: {
                    if (currentIndex !== column.controller.tabs.currentTab)
                        column.controller.tabs.currentTab = currentIndex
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
                        contentItem: TabLabel {
                            text: tabButton.text
                            platform: tabButton.modelData.platform
                            checked: tabButton.checked
                            unread: column.controller.tabs.tabModel(tabButton.index).unreadCount
                        }

                        // Inside the tab: the tabs touch, and the bar clips what lies outside it.
                        FocusRing {
                            shape: tabButton
                            shapeRadius: Units.entryRadius
                            spread: -Units.focusRingGap
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Units.divider
                color: ThemeColors.outlineVariant
            }

            SwipeView {
                id: views

                objectName: "tabViews"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                currentIndex: column.controller.tabs.currentTab
                onCurrentIndexChanged: {
                    if (currentIndex !== column.controller.tabs.currentTab)
                        column.controller.tabs.currentTab = currentIndex
                }

                SuperchatList {
                    id: allTab

                    controller: column.controller
                    tab: TabsState.AllTab
                    messages: column.controller.tabs.allModel
                }
                SuperchatList {
                    id: youtubeTab

                    controller: column.controller
                    tab: TabsState.YouTubeTab
                    messages: column.controller.tabs.youtubeModel
                }
                SuperchatList {
                    id: rumbleTab

                    controller: column.controller
                    tab: TabsState.RumbleTab
                    messages: column.controller.tabs.rumbleModel
                }
            }
        }
    }

    MarketingFooter {
        Layout.fillWidth: true
        totals: column.controller.footer
    }
}
