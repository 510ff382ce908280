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
        anchors.bottomMargin: Units.noticeMargin
        contentWidth: Math.min(text.implicitWidth, Units.noticeMaximumWidth,
                               Math.max(area.width - Units.noticeWindowMargin, 0))
        leftPadding: Units.pageMargin
        rightPadding: Units.pageMargin
        topPadding: Units.noticeVerticalPadding
        bottomPadding: Units.noticeVerticalPadding
        opacity: area.notices.shown ? 1 : 0
        visible: opacity > 0
        // The notice theme: the scheme's surface behind on-surface text, set apart from the surface of
        // the window by its outline.
        background: Rectangle {
            color: ThemeColors.surface
            radius: Units.smallRadius
            border.color: ThemeColors.outlineVariant
        }

        Behavior on opacity {
            NumberAnimation {
                duration: Units.fadeDuration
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
            font.pixelSize: Units.textSize
        }
    }
}
