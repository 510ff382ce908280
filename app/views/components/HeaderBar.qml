import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zellmark

// The header: sidebar toggle; search field with its match count; support, theme and menu buttons.
ToolBar {
    id: header

    required property QtObject controller
    required property bool darkTheme

    signal themeToggled
    signal supportRequested
    signal aboutRequested
    signal updateCheckRequested
    signal clearRequested

    readonly property string query: controller.searchQuery

    implicitHeight: 52
    Material.elevation: 1
    Material.background: ThemeColors.surfaceContainer
    Material.foreground: ThemeColors.onSurface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        spacing: 6

        IconButton {
            objectName: "sidebarToggle"
            iconName: header.controller.sidebarExpanded ? "menu-open" : "menu"
            tooltipText: ViewText.sidebarToggleTooltip(header.controller.sidebarExpanded)
            onClicked: header.controller.toggleSidebar()
        }

        TextField {
            id: search

            objectName: "searchField"
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            Layout.alignment: Qt.AlignVCenter
            topPadding: 0
            bottomPadding: 0
            topInset: 0
            bottomInset: 0
            leftPadding: 40
            rightPadding: clear.visible ? 40 : 12
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: 14
            placeholderText: "Search author or message"
            placeholderTextColor: ThemeColors.onSurfaceVariant
            color: header.query.length > 0 ? ThemeColors.onTertiaryContainer : ThemeColors.onSurface
            selectByMouse: true
            EnterKey.type: Qt.EnterKeySearch
            text: header.controller.searchText
            onTextEdited: header.controller._setSearchQuery(text)

            background: Rectangle {
                radius: 8
                color: header.query.length > 0 ? ThemeColors.tertiaryContainer
                                               : ThemeColors.surfaceContainerHighest
            }

            IconImage {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/zellmark/assets/icons/search.svg"
                sourceSize.width: 18
                sourceSize.height: 18
                color: header.query.length > 0 ? ThemeColors.onTertiaryContainer : ThemeColors.onSurfaceVariant
            }

            IconButton {
                id: clear

                objectName: "clearSearch"
                anchors.right: parent.right
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                visible: header.query.length > 0
                iconName: "close"
                iconSize: 16
                minimumSize: 32
                iconColor: ThemeColors.onTertiaryContainer
                tooltipText: "Clear search"
                onClicked: header.controller._clearSearch()
            }
        }

        Text {
            objectName: "matchCount"
            visible: header.query.length > 0
            Layout.leftMargin: 4
            Layout.rightMargin: 6
            text: header.controller.matchCountText
            font.pixelSize: 12
            color: ThemeColors.onSurfaceVariant
        }

        IconButton {
            objectName: "supportButton"
            iconName: "gift"
            tooltipText: "Help spread the word"
            onClicked: header.supportRequested()
        }

        IconButton {
            objectName: "themeToggle"
            iconName: header.darkTheme ? "sun" : "moon"
            tooltipText: ViewText.themeToggleTooltip(header.darkTheme)
            onClicked: header.themeToggled()
        }

        IconButton {
            id: menuButton

            objectName: "menuButton"
            iconName: "dots-vertical"
            tooltipText: "Menu"
            onClicked: menu.open()

            Menu {
                id: menu

                objectName: "mainMenu"
                y: menuButton.height
                x: menuButton.width - width

                MenuItem {
                    objectName: "menuAbout"
                    text: "About Zellmark"
                    onTriggered: header.aboutRequested()
                }
                MenuItem {
                    objectName: "menuUpdate"
                    text: "Check for Updates\u2026"
                    onTriggered: header.updateCheckRequested()
                }
                MenuSeparator { }
                MenuItem {
                    objectName: "menuClear"
                    text: "Clear All Data\u2026"
                    onTriggered: header.clearRequested()
                }
            }
        }
    }
}
