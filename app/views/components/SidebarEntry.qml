import QtQuick
import QtQuick.Layouts
import Zellmark

// One tracked stream in the sidebar: platform, title, stop button; state dot, status, message count, reload.
// A tap outside the two buttons selects the stream (or switches to its tab).
Rectangle {
    id: entry

    required property HomeScreenState controller
    required property string streamId
    required property string platform
    required property string title
    required property string statusLine
    required property color statusColor
    required property var messageCount
    required property bool selected

    objectName: "sidebarEntry_" + streamId
    implicitHeight: content.implicitHeight + 2 * Units.spacing
    radius: Units.entryRadius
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
        onClicked: entry.controller.tabs._toggleSelection(entry.platform, entry.streamId)
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.leftMargin: Units.sidebarSpacing
        anchors.rightMargin: Units.smallSpacing
        anchors.topMargin: Units.spacing
        anchors.bottomMargin: Units.spacing
        spacing: Units.smallSpacing

        RowLayout {
            Layout.fillWidth: true
            spacing: Units.spacing

            PlatformIcon {
                platform: entry.platform
                size: Units.largeIconSize
            }

            Text {
                id: titleText

                objectName: "entryTitle"
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                text: entry.title
                textFormat: Text.PlainText
                font.pixelSize: Units.compactTextSize
                font.weight: Font.DemiBold
                color: ThemeColors.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1

                HoverHandler {
                    id: titleHover
                }

                // A title cut short shows whole on hover.
                PlainToolTip {
                    objectName: "titleToolTip"
                    visible: titleHover.hovered && titleText.truncated
                    delay: Units.toolTipDelay
                    text: entry.title
                }
            }

            IconButton {
                objectName: "stopButton"
                iconName: "close"
                iconSize: Units.smallIconSize
                minimumSize: Units.tinyButtonSize
                tooltipText: "Stop tracking"
                onClicked: entry.controller.tracking.removeStream(entry.streamId)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Units.mediumSpacing

            // Sized by its implicit size: a layout that squeezed it to nothing while the sidebar was hidden
            // would otherwise keep it at nothing once shown again.
            Rectangle {
                objectName: "statusDot"
                implicitWidth: Units.statusDotSize
                implicitHeight: Units.statusDotSize
                Layout.minimumWidth: Units.statusDotSize
                radius: Units.statusDotSize / 2
                color: entry.statusColor
            }

            Text {
                objectName: "entryStatus"
                Layout.fillWidth: true
                Layout.preferredWidth: 10
                text: entry.statusLine
                textFormat: Text.PlainText
                font.pixelSize: Units.captionSize
                color: ThemeColors.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "entryCount"
                text: String(entry.messageCount)
                font.pixelSize: Units.smallTextSize
                font.weight: Font.DemiBold
                color: ThemeColors.onSurface
            }

            IconButton {
                objectName: "reloadButton"
                iconName: "refresh"
                iconSize: Units.smallIconSize
                minimumSize: Units.tinyButtonSize
                tooltipText: "Reload"
                onClicked: entry.controller.tracking.reloadStream(entry.streamId)
            }
        }
    }
}
