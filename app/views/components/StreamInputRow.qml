import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// Where a stream address is pasted; Enter and the plus button both add it.
Item {
    id: inputRow

    required property QtObject controller

    implicitHeight: 60

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        TextField {
            objectName: "urlField"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            id: urlField

            implicitHeight: 40
            topPadding: 0
            bottomPadding: 0
            topInset: 0
            bottomInset: 0
            leftPadding: 12
            rightPadding: 12
            verticalAlignment: TextInput.AlignVCenter
            placeholderTextColor: ThemeColors.onSurfaceVariant
            color: ThemeColors.onSurface
            placeholderText: "Paste a YouTube or Rumble live URL"
            font.pixelSize: 14
            selectByMouse: true
            text: inputRow.controller.urlText
            onTextEdited: inputRow.controller.urlText = text
            onAccepted: inputRow.controller.addStream()

            // Outlined, as the toolkit's own outlined style arrives only in later versions.
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: urlField.activeFocus ? 2 : 1
                border.color: urlField.activeFocus ? ThemeColors.primary
                                                   : (urlField.hovered ? ThemeColors.onSurface : ThemeColors.outline)
            }
        }

        Button {
            id: addButton

            objectName: "addStreamButton"
            Layout.alignment: Qt.AlignVCenter
            readonly property string tooltipText: "Add stream"

            implicitWidth: 44
            implicitHeight: 44
            padding: 0
            topInset: 0
            bottomInset: 0
            leftInset: 0
            rightInset: 0
            background: Rectangle {
                radius: 12
                color: ThemeColors.primary

                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: ThemeColors.onPrimary
                    opacity: addButton.pressed ? 0.16 : (addButton.hovered ? 0.08 : 0)
                }
            }
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zellmark/assets/icons/plus.svg"
            icon.color: ThemeColors.onPrimary
            icon.width: 22
            icon.height: 22
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: tooltipText
            onClicked: inputRow.controller.addStream()
        }
    }
}
