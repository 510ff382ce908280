import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// Where a stream address is pasted; Enter and the plus button both add it.
Item {
    id: inputRow

    required property HomeScreenState controller

    implicitHeight: Units.inputRowHeight

    // Ctrl+L: the address row takes the keyboard, its text selected for pasting over.
    function focusAddress() {
        urlField.forceActiveFocus(Qt.ShortcutFocusReason)
        urlField.selectAll()
    }

    Connections {
        target: inputRow.controller

        function onAddressTaken() {
            urlField.focus = false
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Units.largeSpacing
        anchors.rightMargin: Units.largeSpacing
        anchors.topMargin: Units.mediumSpacing
        anchors.bottomMargin: Units.mediumSpacing
        spacing: Units.spacing

        TextField {
            id: urlField

            objectName: "urlField"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            implicitHeight: Units.inputFieldHeight
            topPadding: 0
            bottomPadding: 0
            topInset: 0
            bottomInset: 0
            leftPadding: Units.largeSpacing
            rightPadding: Units.largeSpacing
            verticalAlignment: TextInput.AlignVCenter
            placeholderTextColor: ThemeColors.onSurfaceVariant
            color: ThemeColors.onSurface
            placeholderText: "Paste a YouTube or Rumble live URL"
            font.pixelSize: Units.textSize
            selectByMouse: true
            text: inputRow.controller.urlText
            onTextEdited: inputRow.controller.urlText = text
            onAccepted: inputRow.controller.addStream()

            // Outlined, as the toolkit's own outlined style arrives only in later versions.
            background: Rectangle {
                radius: Units.entryRadius
                color: "transparent"
                border.width: urlField.activeFocus ? 2 : 1
                border.color: urlField.activeFocus ? ThemeColors.primary
                                                   : (urlField.hovered ? ThemeColors.onSurface : ThemeColors.outline)
            }
        }

        Button {
            id: addButton

            readonly property string tooltipText: "Add stream"

            objectName: "addStreamButton"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: Units.addButtonSize
            implicitHeight: Units.addButtonSize
            padding: 0
            topInset: 0
            bottomInset: 0
            leftInset: 0
            rightInset: 0
            background: Rectangle {
                radius: Units.buttonRadius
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
            icon.width: Units.largeIconSize
            icon.height: Units.largeIconSize
            ToolTip.visible: hovered
            ToolTip.delay: Units.toolTipDelay
            ToolTip.text: tooltipText
            onClicked: inputRow.controller.addStream()

            FocusRing { }
        }
    }
}
