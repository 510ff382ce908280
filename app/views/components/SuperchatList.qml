pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// One tab's content: the strip of the search in force, then the tab's messages (newest last) or the text
// of an empty tab.
Item {
    id: tabContent

    required property HomeScreenState controller
    required property int tab
    required property SuperchatListModel messages

    readonly property string query: controller.search.query
    readonly property ListView list: listView

    objectName: "tabContent" + tab

    // Reached with Tab, the list shows the row the keys are on: the first row in view, unless the keys are
    // on one already.
    onActiveFocusChanged: {
        if (activeFocus && keyRow < 0 && listView.count > 0)
            keyRow = Math.max(0, listView.indexAt(listView.width / 2, listView.contentY + 1))
    }

    // Carries out the controller's scroll intent: row `row` ends up with its top at `alignment` of the
    // list's height (0 the top), over `durationMs` along the named curve.
    function scrollToRow(row: int, alignment: real, durationMs: int, easing: string) {
        if (row < 0 || row >= listView.count)
            return
        // Stopping a running scroll is this view's own doing, not the streamer's: it must not end following.
        settingPosition = true
        scroll.stop()
        const from = listView.contentY
        listView.positionViewAtIndex(row, ListView.Beginning)
        let to = listView.contentY
        const item = listView.itemAtIndex(row)
        if (item && alignment > 0)
            to = item.y - alignment * listView.height
        const top = listView.originY
        const bottom = listView.originY + Math.max(0, listView.contentHeight - listView.height)
        to = Math.max(top, Math.min(bottom, to))
        if (durationMs <= 0 || Math.abs(to - from) < 1) {
            listView.contentY = to
            settingPosition = false
            updateFollowing()
            return
        }
        listView.contentY = from
        scroll.from = from
        scroll.to = to
        scroll.duration = durationMs
        scroll.easing.type = easing === "easeOut" ? Easing.OutCubic : Easing.Linear
        scroll.start()
        settingPosition = false
    }

    // Keyboard navigation: the row the keys are on, -1 before the first key.
    property int keyRow: -1

    function moveKeyRow(to: int) {
        if (listView.count === 0)
            return
        keyRow = Math.max(0, Math.min(listView.count - 1, to))
        listView.positionViewAtIndex(keyRow, ListView.Contain)
    }
    function stepKeyRow(step: int) {
        moveKeyRow(keyRow < 0 ? (step > 0 ? 0 : listView.count - 1) : keyRow + step)
    }
    // A page: as many rows as the shortest row fits in the view.
    function pageKeyRow(direction: int) {
        stepKeyRow(direction * Math.max(1, Math.floor(listView.height / Units.rowMinimumHeight)))
    }
    function toggleKeyRow() {
        if (keyRow >= 0 && keyRow < listView.count)
            controller.tabs._toggleRead(messages.idAt(keyRow))
    }

    // The list follows the chat while its end is in view: the model is told whenever the streamer (not
    // this view's own scrolling) moves the list.
    property bool settingPosition: false

    function atEnd(): bool {
        return listView.contentY + listView.height >= listView.originY + listView.contentHeight - 1
    }

    function updateFollowing() {
        if (!settingPosition && !scroll.running)
            messages.following = atEnd()
    }

    // When the slide to the end that is running now ends (ms since the epoch).
    property real followEndsAt: 0

    // A row arrived while following: it slides into view once the list has laid it out.
    function followToEnd() {
        // The model's rows are laid out in batches; the new row has to be in the list to be reached.
        listView.forceLayout()
        if (listView.count === 0)
            return
        // Rows arriving while a slide runs (several streams' messages a few milliseconds apart) extend it
        // over the time it had left instead of starting another: every frame drawn costs, so rows that
        // arrive together slide once.
        const now = Date.now()
        if (!scroll.running || now >= followEndsAt)
            followEndsAt = now + Units.followDuration
        scrollToRow(listView.count - 1, 0, followEndsAt - now, "easeOut")
    }

    Connections {
        target: tabContent.messages

        function onScrollToEndRequested() {
            tabContent.followToEnd()
        }

        function onRowsReset() {
            tabContent.keyRow = -1
        }
    }

    NumberAnimation {
        id: scroll

        target: listView
        property: "contentY"
        onRunningChanged: {
            if (!running)
                tabContent.updateFollowing()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "searchStrip"
            Layout.fillWidth: true
            visible: tabContent.query.length > 0
            implicitHeight: Units.searchStripHeight
            color: Qt.rgba(ThemeColors.tertiaryContainer.r, ThemeColors.tertiaryContainer.g,
                           ThemeColors.tertiaryContainer.b, 0.6)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Units.rowIconSpacing
                anchors.rightMargin: Units.mediumSpacing
                spacing: Units.spacing

                TintedIcon {
                    implicitWidth: Units.smallIconSize
                    implicitHeight: Units.smallIconSize
                    source: "qrc:/zellmark/assets/icons/search.svg"
                    color: ThemeColors.onTertiaryContainer
                }

                Text {
                    objectName: "searchStripText"
                    Layout.fillWidth: true
                    text: ViewText.searchStripText(tabContent.query)
                    textFormat: Text.PlainText
                    font.pixelSize: Units.smallTextSize
                    color: ThemeColors.onTertiaryContainer
                    elide: Text.ElideRight
                }

                Button {
                    objectName: "searchStripClear"
                    text: "Clear"
                    font.capitalization: Font.MixedCase
                    flat: true
                    font.pixelSize: Units.smallTextSize
                    topInset: Units.tinySpacing
                    bottomInset: Units.tinySpacing
                    implicitHeight: Units.compactButtonSize
                    Material.foreground: ThemeColors.onTertiaryContainer
                    onClicked: tabContent.controller.search._clearSearch()

                    FocusRing { }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: listView

                objectName: "superchatList" + tabContent.tab
                anchors.fill: parent
                visible: count > 0
                clip: true
                model: tabContent.messages
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                onContentYChanged: tabContent.updateFollowing()
                // The streamer takes the list: this view's own scroll gives way.
                onMovementStarted: scroll.stop()
                onHeightChanged: tabContent.updateFollowing()

                delegate: SuperchatRow {
                    width: ListView.view.width
                    controller: tabContent.controller
                    keyboardCurrent: index === tabContent.keyRow
                }

                ScrollBar.vertical: ListScrollBar { }
            }

            // Rows that arrived below while the streamer reads further up; pressing goes to the first.
            FilledButton {
                objectName: "newPill" + tabContent.tab
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Units.spacing
                visible: tabContent.messages.newCount > 0 && listView.visible
                text: ViewText.newRowsText(tabContent.messages.newCount)
                font.capitalization: Font.MixedCase
                font.pixelSize: Units.compactTextSize
                icon.source: "qrc:/zellmark/assets/icons/arrow-down.svg"
                icon.width: Units.smallIconSize
                icon.height: Units.smallIconSize
                icon.color: ThemeColors.onPrimary
                onClicked: tabContent.controller.tabs.showNewMessages(tabContent.tab)
            }

            Text {
                objectName: "emptyText" + tabContent.tab
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * Units.pageMargin)
                visible: listView.count === 0
                text: ViewText.emptyListText(tabContent.tab, tabContent.query)
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Units.textSize
                color: ThemeColors.onSurfaceVariant
            }
        }
    }
}
