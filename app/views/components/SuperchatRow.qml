import QtQuick
import QtQuick.Controls.Material
import Zellmark

// One paid message: platform, author and amount, the message, its time and the read toggle. Unread rows
// with a colour are tinted with it and carry it as a bar on the left; read rows are muted.
Item {
    id: row

    required property QtObject controller
    required property int index
    required property string messageId
    required property string platform
    required property string type
    required property string author
    required property string amountRaw
    required property string message
    required property string primaryColor
    required property string timestampLabel
    required property bool read

    readonly property string query: controller.searchQuery
    readonly property color textColor: read ? ThemeColors.onSurfaceVariant : ThemeColors.onSurface

    objectName: "superchatRow_" + messageId
    implicitHeight: Math.max(72, texts.implicitHeight + 20) + divider.height

    // Between two rows only: the first row has none above it.
    Rectangle {
        id: divider

        width: parent.width
        height: row.index > 0 ? 1 : 0
        color: ThemeColors.outlineVariant
        opacity: 0.6
    }

    Rectangle {
        id: tint

        objectName: "rowTint"
        anchors.fill: parent
        anchors.topMargin: divider.height
        color: ViewText.rowBackground(row.primaryColor, row.read, ThemeColors.dark)

        Rectangle {
            objectName: "rowBar"
            width: 4
            height: parent.height
            color: ViewText.rowBar(row.primaryColor, row.read)
        }

        Rectangle {
            anchors.fill: parent
            visible: jump.enabled && jump.containsMouse
            color: ThemeColors.onSurface
            opacity: jump.pressed ? 0.1 : 0.05
        }
    }

    // Only during a search does a tap do anything: it jumps to the message on its own tab.
    MouseArea {
        id: jump

        anchors.fill: parent
        enabled: row.query.length > 0
        hoverEnabled: enabled
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: row.controller._jumpToSuperchat(row.messageId)
    }

    // Anchors rather than layouts: the message wraps to the width it is given, and its height then sets the
    // row's, with no second pass.
    PlatformIcon {
        id: icon

        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: tint.verticalCenter
        platform: row.platform
        size: 28
    }

    Row {
        id: trailing

        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: tint.verticalCenter
        spacing: 4

        Text {
            objectName: "timeText"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.timestampLabel.length > 0
            text: row.timestampLabel
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: ThemeColors.onSurfaceVariant
        }

        IconButton {
            objectName: "readToggle"
            anchors.verticalCenter: parent.verticalCenter
            iconName: row.read ? "check-circle" : "check-circle-outline"
            iconSize: 22
            minimumSize: 32
            iconColor: row.read ? ViewText.readTickColor : ThemeColors.onSurfaceVariant
            tooltipText: ViewText.readToggleTooltip(row.read)
            onClicked: row.controller._toggleRead(row.messageId)
        }
    }

    Column {
        id: texts

        anchors.left: icon.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: tint.verticalCenter
        spacing: 3

        Item {
            width: parent.width
            height: Math.max(author.implicitHeight, amount.implicitHeight)

            HighlightedText {
                id: author

                objectName: "authorText"
                anchors.left: parent.left
                anchors.right: amount.left
                anchors.rightMargin: 8
                text: row.author
                query: row.query
                singleLine: true
                pixelSize: 15
                weight: Font.Medium
                color: row.textColor
            }

            Text {
                id: amount

                objectName: "amountText"
                anchors.right: parent.right
                text: row.amountRaw
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: 700
                color: row.textColor
            }
        }

        HighlightedText {
            objectName: "messageText"
            width: parent.width
            height: implicitHeight
            text: ViewText.messageText(row.message, row.type)
            query: row.query
            pixelSize: 14
            color: row.textColor
        }
    }
}
