import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The announcement of a newer release under the header; it takes no space while there is none.
Rectangle {
    id: root

    required property UpdateBannerState banner

    objectName: "updateBanner"
    visible: banner.available
    implicitHeight: visible ? Units.bannerHeight : 0
    color: Qt.rgba(ThemeColors.primaryContainer.r, ThemeColors.primaryContainer.g,
                   ThemeColors.primaryContainer.b, 0.55)

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: Units.hairline
        color: ThemeColors.outlineVariant
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Units.pageMargin
        anchors.rightMargin: Units.mediumSpacing
        spacing: Units.spacing

        TintedIcon {
            implicitWidth: Units.mediumIconSize
            implicitHeight: Units.mediumIconSize
            source: "qrc:/zellmark/assets/icons/update-available.svg"
            color: ThemeColors.primary
        }

        Text {
            objectName: "updateBannerText"
            Layout.fillWidth: true
            text: ViewText.updateBannerText(root.banner.version)
            textFormat: Text.PlainText
            font.pixelSize: Units.compactTextSize
            font.weight: Font.DemiBold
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
            onClicked: root.banner._downloadUpdate()

            FocusRing { }
        }

        IconButton {
            objectName: "updateDismiss"
            iconName: "close"
            iconSize: Units.mediumIconSize
            tooltipText: "Dismiss"
            iconColor: ThemeColors.onPrimaryContainer
            onClicked: root.banner.dismissUpdate()
        }
    }
}
