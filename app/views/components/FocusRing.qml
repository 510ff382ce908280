import QtQuick
import QtQuick.Templates as T
import Zellmark

// The ring Material 3 draws around the control that has keyboard focus, declared inside that control. It
// shows only while the focus came from the keyboard (Tab, Backtab), never after a click, so it marks where
// Space or Enter will go without decorating what the mouse just pressed. It follows the control's
// background, a gap outside it, so it reads the same on a filled, a flat and a tinted button.
Rectangle {
    id: ring

    property T.Control control: ring.parent as T.Control
    // What the ring goes around (the control's background unless told otherwise) and its corner radius;
    // the ring's own radius grows by the gap.
    property Item shape: control ? control.background : null
    property real shapeRadius: Units.tinyRadius
    // How far the ring's outer edge lies outside the shape; negative inside it, for controls that touch
    // their neighbours (tabs).
    property real spread: Units.focusRingGap + Units.focusRingWidth

    objectName: "focusRing"
    anchors.fill: shape
    anchors.margins: -spread
    visible: control !== null && control.visualFocus
    z: 1
    radius: Math.max(0, shapeRadius + spread)
    color: "transparent"
    border.width: Units.focusRingWidth
    border.color: ThemeColors.secondary
}
