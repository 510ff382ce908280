import QtQuick
import Zellmark

// One paid message: platform, author and amount, the message, its time and the read toggle. Unread rows
// with a colour are tinted with it and carry it as a bar on the left; read rows are muted.
Item {
    id: row

    required property HomeScreenState controller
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

    readonly property string query: controller.search.query
    readonly property color textColor: read ? ThemeColors.onSurfaceVariant : ThemeColors.onSurface

    objectName: "superchatRow_" + messageId
    implicitHeight: Math.max(Units.rowMinimumHeight, texts.implicitHeight + 2 * Units.rowPadding)
                    + divider.height

    // Between two rows only: the first row has none above it.
    Rectangle {
        id: divider

        width: parent.width
        height: row.index > 0 ? Units.divider : 0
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
            width: Units.rowBarWidth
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
        onClicked: row.controller.tabs._jumpToSuperchat(row.messageId)
    }

    // Anchors rather than layouts: the message wraps to the width it is given, and its height then sets the
    // row's, with no second pass.
    PlatformIcon {
        id: icon

        anchors.left: parent.left
        anchors.leftMargin: Units.pageMargin
        anchors.verticalCenter: tint.verticalCenter
        platform: row.platform
        size: Units.rowIconSize
    }

    Row {
        id: trailing

        anchors.right: parent.right
        anchors.rightMargin: Units.spacing
        anchors.verticalCenter: tint.verticalCenter
        spacing: Units.smallSpacing

        Text {
            objectName: "timeText"
            anchors.verticalCenter: parent.verticalCenter
            visible: row.timestampLabel.length > 0
            text: row.timestampLabel
            textFormat: Text.PlainText
            font.pixelSize: Units.captionSize
            color: ThemeColors.onSurfaceVariant
        }

        IconButton {
            objectName: "readToggle"
            anchors.verticalCenter: parent.verticalCenter
            iconName: row.read ? "check-circle" : "check-circle-outline"
            iconSize: Units.largeIconSize
            minimumSize: Units.compactButtonSize
            iconColor: row.read ? ViewText.readTickColor : ThemeColors.onSurfaceVariant
            tooltipText: ViewText.readToggleTooltip(row.read)
            onClicked: row.controller.tabs._toggleRead(row.messageId)
        }
    }

    Column {
        id: texts

        anchors.left: icon.right
        anchors.leftMargin: Units.rowIconSpacing
        anchors.right: trailing.left
        anchors.rightMargin: Units.largeSpacing
        anchors.verticalCenter: tint.verticalCenter
        spacing: Units.rowTextSpacing

        Item {
            width: parent.width
            height: Math.max(author.implicitHeight, amount.implicitHeight)

            HighlightedText {
                id: author

                objectName: "authorText"
                anchors.left: parent.left
                anchors.right: amount.left
                anchors.rightMargin: Units.spacing
                text: row.author
                query: row.query
                singleLine: true
                pixelSize: Units.rowTitleSize
                weight: Font.Medium
                color: row.textColor
            }

            Text {
                id: amount

                objectName: "amountText"
                anchors.right: parent.right
                text: row.amountRaw
                textFormat: Text.PlainText
                font.pixelSize: Units.rowTitleSize
                font.weight: Font.Bold
                color: row.textColor
            }
        }

        HighlightedText {
            objectName: "messageText"
            width: parent.width
            height: implicitHeight
            text: ViewText.messageText(row.message, row.type)
            query: row.query
            pixelSize: Units.textSize
            color: row.textColor
        }
    }
}
