import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Zellmark

// The announcement of a newer release under the header; it takes no space while there is none.
Rectangle {
    id: banner

    required property QtObject controller

    objectName: "updateBanner"
    visible: controller.updateAvailable
    implicitHeight: visible ? 44 : 0
    color: Qt.rgba(ThemeColors.primaryContainer.r, ThemeColors.primaryContainer.g,
                   ThemeColors.primaryContainer.b, 0.55)

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 0.5
        color: ThemeColors.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 6
        spacing: 8

        IconImage {
            source: "qrc:/zellmark/assets/icons/update-available.svg"
            sourceSize.width: 18
            sourceSize.height: 18
            color: ThemeColors.primary
        }

        Text {
            objectName: "updateBannerText"
            Layout.fillWidth: true
            text: ViewText.updateBannerText(banner.controller.updateVersion)
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 600
            color: ThemeColors.onPrimaryContainer
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Button {
            objectName: "updateDownload"
            text: "Download"
            font.capitalization: Font.MixedCase
            flat: true
            Material.foreground: ThemeColors.primary
            onClicked: banner.controller._downloadUpdate()
        }

        IconButton {
            objectName: "updateDismiss"
            iconName: "close"
            iconSize: 18
            tooltipText: "Dismiss"
            iconColor: ThemeColors.onPrimaryContainer
            onClicked: banner.controller.dismissUpdate()
        }
    }
}
