import QtQuick
import Zellmark

// What a tab shows, centred in it: the platform's icon (none for All), then the tab's name, in the primary
// colour while the tab is the current one.
Item {
    id: label

    required property string text
    // "youtube", "rumble", or empty for the All tab.
    required property string platform
    required property bool checked

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Row {
        id: content

        anchors.centerIn: parent
        spacing: Units.mediumSpacing

        PlatformIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: label.platform.length > 0
            platform: label.platform || "youtube"
            size: Units.mediumIconSize
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: label.text
            font.pixelSize: Units.textSize
            font.weight: Font.Medium
            color: label.checked ? ThemeColors.primary : ThemeColors.onSurfaceVariant
        }
    }
}
