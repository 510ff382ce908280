import QtQuick
import QtQuick.Controls.Material
import Zellmark

// A text link of the footer: primary colour, a faint underline, a hand cursor and a rounded ripple.
AbstractButton {
    id: link

    padding: 2
    leftPadding: 4
    rightPadding: 4
    hoverEnabled: true
    font.pixelSize: 13

    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font: link.font
        color: ThemeColors.primary

        Rectangle {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 0
            width: parent.implicitWidth
            height: 1
            color: ThemeColors.primary
            opacity: 0.4
        }
    }

    background: Rectangle {
        radius: 4
        color: ThemeColors.primary
        opacity: link.pressed ? 0.16 : (link.hovered ? 0.08 : 0)
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
