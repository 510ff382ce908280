import QtQuick
import QtQuick.Controls.Material
import Zellmark

// Paid messages the database has not stored yet, said plainly under the header for as long as any waits
// (and the file that took those that could not be stored at all). It takes no space while all is well.
Rectangle {
    id: root

    required property StorageStatus storage

    objectName: "storageStrip"
    visible: storage.shown
    implicitHeight: visible ? Math.max(Units.storageStripMinimumHeight,
                                       text.implicitHeight + 2 * Units.spacing) : 0
    color: ThemeColors.errorContainer

    Label {
        id: text

        objectName: "storageStripText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: Units.pageMargin
        anchors.rightMargin: Units.pageMargin
        text: root.storage.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Units.compactTextSize
        font.weight: Font.DemiBold
        color: ThemeColors.onErrorContainer
    }
}
