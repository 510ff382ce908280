import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The header: sidebar toggle; search field with its match count; support, theme and menu buttons.
ToolBar {
    id: header

    required property SidebarState sidebar
    required property SearchState search
    // The current tab's figures: the match count.
    required property FooterState footer
    required property bool darkTheme

    signal themeToggled
    signal supportRequested
    signal aboutRequested
    signal updateCheckRequested
    signal clearRequested
    signal preferencesRequested
    signal markAllReadRequested

    // Ctrl+F: the search field takes the keyboard with its text selected.
    function focusSearch() {
        searchField.forceActiveFocus(Qt.ShortcutFocusReason)
        searchField.selectAll()
    }

    readonly property string query: search.query

    implicitHeight: Units.headerHeight
    Material.elevation: 1
    Material.background: ThemeColors.surfaceContainer
    Material.foreground: ThemeColors.onSurface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Units.mediumSpacing
        anchors.rightMargin: Units.mediumSpacing
        spacing: Units.mediumSpacing

        IconButton {
            objectName: "sidebarToggle"
            iconName: header.sidebar.expanded ? "menu-open" : "menu"
            tooltipText: ViewText.sidebarToggleTooltip(header.sidebar.expanded)
            onClicked: header.sidebar.toggle()
        }

        TextField {
            id: searchField

            objectName: "searchField"
            Layout.fillWidth: true
            Layout.preferredHeight: Units.searchFieldHeight
            Layout.alignment: Qt.AlignVCenter
            topPadding: 0
            bottomPadding: 0
            topInset: 0
            bottomInset: 0
            // The text keeps a button's width clear for the magnifier, and for the clear button while shown.
            leftPadding: Units.buttonSize
            rightPadding: clear.visible ? Units.buttonSize : Units.largeSpacing
            verticalAlignment: TextInput.AlignVCenter
            font.pixelSize: Units.textSize
            placeholderText: "Search author or message"
            placeholderTextColor: ThemeColors.onSurfaceVariant
            color: header.query.length > 0 ? ThemeColors.onTertiaryContainer : ThemeColors.onSurface
            selectByMouse: true
            // Longer than any author or message worth finding; a huge paste would only slow every keystroke.
            maximumLength: 4096
            EnterKey.type: Qt.EnterKeySearch
            text: header.search.text
            onTextEdited: header.search._setSearchQuery(text)

            // Typing goes here while it has focus: an outline says so between blinks of the cursor.
            background: Rectangle {
                radius: Units.fieldRadius
                color: header.query.length > 0 ? ThemeColors.tertiaryContainer
                                               : ThemeColors.surfaceContainerHighest
                border.width: searchField.activeFocus ? 2 : 0
                border.color: ThemeColors.primary
            }

            TintedIcon {
                anchors.left: parent.left
                anchors.leftMargin: Units.largeSpacing
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Units.mediumIconSize
                implicitHeight: Units.mediumIconSize
                source: "qrc:/zellmark/assets/icons/search.svg"
                color: header.query.length > 0 ? ThemeColors.onTertiaryContainer : ThemeColors.onSurfaceVariant
            }

            IconButton {
                id: clear

                objectName: "clearSearch"
                anchors.right: parent.right
                anchors.rightMargin: Units.tinySpacing
                anchors.verticalCenter: parent.verticalCenter
                visible: header.query.length > 0
                iconName: "close"
                iconSize: Units.smallIconSize
                minimumSize: Units.compactButtonSize
                iconColor: ThemeColors.onTertiaryContainer
                tooltipText: "Clear search"
                onClicked: header.search._clearSearch()
            }
        }

        // A slot of fixed width, so the search field keeps its width as the count comes, goes and grows.
        Item {
            Layout.preferredWidth: Units.matchCountWidth
            Layout.fillHeight: true

            Text {
                objectName: "matchCount"
                anchors.fill: parent
                visible: header.query.length > 0
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: header.footer.matchCountText
                font.pixelSize: Units.smallTextSize
                color: ThemeColors.onSurfaceVariant
            }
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
            // The tooltip would cover the menu's first entry.
            showTooltip: !menu.visible
            onClicked: menu.open()

            Menu {
                id: menu

                objectName: "mainMenu"
                y: menuButton.height
                x: menuButton.width - width
                // A popup does not inherit the window's theme: without these the menu stays light.
                Material.theme: header.darkTheme ? Material.Dark : Material.Light
                Material.background: ThemeColors.surfaceContainer
                Material.foreground: ThemeColors.onSurface

                MenuItem {
                    objectName: "menuMarkAllRead"
                    text: "Mark All Read"
                    onTriggered: header.markAllReadRequested()
                }
                MenuSeparator { }
                MenuItem {
                    objectName: "menuPreferences"
                    text: "Preferences\u2026"
                    onTriggered: header.preferencesRequested()
                }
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
