import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zellmark

// The window's transient notices, centred at the bottom: one at a time, in the notice theme. A notice lies
// in the window's overlay above every dialog and its dimming, so that what a dialog's button reports ("Copied
// …", "Checking for updates…") is seen while the dialog is still open.
Item {
    id: area

    required property NoticeState notices

    Popup {
        parent: Overlay.overlay
        z: 1000
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        // Always open, and of no size while no notice shows, so it never stands in the way of a click.
        visible: true
        width: bubble.visible ? implicitWidth : 0
        height: bubble.visible ? implicitHeight : 0
        x: Math.round((area.width - width) / 2)
        y: area.height - height - Units.noticeMargin
        padding: 0
        background: null
        enter: null
        exit: null

        Pane {
            id: bubble

            objectName: "notice"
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
}
