import QtQuick
import QtQuick.Controls.Material
import Zellmark

// The window's transient notices, centred at the bottom: one at a time, in the notice theme.
Item {
    id: area

    required property NoticeState notices

    Pane {
        id: bubble

        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        contentWidth: Math.min(text.implicitWidth, 560, Math.max(area.width - 80, 0))
        leftPadding: 16
        rightPadding: 16
        topPadding: 14
        bottomPadding: 14
        opacity: area.notices.shown ? 1 : 0
        visible: opacity > 0
        // The notice theme: the scheme's surface behind on-surface text, set apart from the surface of
        // the window by its outline.
        background: Rectangle {
            color: ThemeColors.surface
            radius: 4
            border.color: ThemeColors.outlineVariant
        }

        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }

        Label {
            id: text

            objectName: "noticeText"
            width: bubble.availableWidth
            text: area.notices.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: ThemeColors.onSurface
            font.pixelSize: 14
        }
    }
}
