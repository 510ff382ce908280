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

    // Carries out the controller's scroll intent: row `row` ends up with its top at `alignment` of the
    // list's height (0 the top), over `durationMs` along the named curve.
    function scrollToRow(row: int, alignment: real, durationMs: int, easing: string) {
        if (row < 0 || row >= listView.count)
            return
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
            return
        }
        listView.contentY = from
        scroll.from = from
        scroll.to = to
        scroll.duration = durationMs
        scroll.easing.type = easing === "easeOut" ? Easing.OutCubic : Easing.Linear
        scroll.start()
    }

    NumberAnimation {
        id: scroll

        target: listView
        property: "contentY"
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

                delegate: SuperchatRow {
                    width: ListView.view.width
                    controller: tabContent.controller
                }

                ScrollBar.vertical: ScrollBar { }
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
