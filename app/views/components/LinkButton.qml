import QtQuick
import QtQuick.Controls.Material
import Zellmark

// A text link of the footer: primary colour, a faint underline, a hand cursor and a rounded ripple.
AbstractButton {
    id: link

    padding: Units.tinySpacing
    leftPadding: Units.smallSpacing
    rightPadding: Units.smallSpacing
    hoverEnabled: true
    font.pixelSize: Units.compactTextSize

    contentItem: Text {
        text: link.text
        textFormat: Text.PlainText
        font: link.font
        color: ThemeColors.primary

        Rectangle {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 0
            width: parent.implicitWidth
            height: Units.divider
            color: ThemeColors.primary
            opacity: 0.4
        }
    }

    background: Rectangle {
        radius: Units.smallRadius
        color: ThemeColors.primary
        opacity: link.pressed ? 0.16 : (link.hovered ? 0.08 : 0)
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    FocusRing {
        shapeRadius: Units.smallRadius
    }
}
