import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// One tracked stream in the sidebar: platform, title, stop button; state dot, status, message count, reload.
// A tap outside the two buttons selects the stream (or switches to its tab).
Rectangle {
    id: entry

    required property QtObject controller
    required property string streamId
    required property string platform
    required property string title
    required property string statusLine
    required property color statusColor
    required property var messageCount
    required property bool selected

    objectName: "sidebarEntry_" + streamId
    implicitHeight: content.implicitHeight + 16
    radius: 6
    color: selected ? Qt.rgba(ThemeColors.primaryContainer.r, ThemeColors.primaryContainer.g,
                              ThemeColors.primaryContainer.b, 0.5)
                    : (tap.containsMouse ? Qt.rgba(ThemeColors.onSurface.r, ThemeColors.onSurface.g,
                                                   ThemeColors.onSurface.b, 0.04) : "transparent")
    border.width: selected ? 2 : 1
    border.color: selected ? ThemeColors.primary
                          : (ThemeColors.dark ? ThemeColors.outlineVariant : ViewText.sidebarDividerColor)

    MouseArea {
        id: tap

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.controller._toggleSelection(entry.platform, entry.streamId)
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 4
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            PlatformIcon {
                platform: entry.platform
                size: 22
            }

            Text {
                objectName: "entryTitle"
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                text: entry.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 600
                color: ThemeColors.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            IconButton {
                objectName: "stopButton"
                iconName: "close"
                iconSize: 16
                minimumSize: 24
                tooltipText: "Stop tracking"
                onClicked: entry.controller._removeStream(entry.streamId)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Rectangle {
                width: 8
                height: 8
                radius: 4
                color: entry.statusColor
            }

            Text {
                objectName: "entryStatus"
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                text: entry.statusLine
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: ThemeColors.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "entryCount"
                text: String(entry.messageCount)
                font.pixelSize: 12
                font.weight: 600
                color: ThemeColors.onSurface
            }

            IconButton {
                objectName: "reloadButton"
                iconName: "refresh"
                iconSize: 16
                minimumSize: 24
                tooltipText: "Reload"
                onClicked: entry.controller._reloadStream(entry.streamId)
            }
        }
    }
}
