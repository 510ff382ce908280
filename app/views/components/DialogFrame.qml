import QtQuick
import QtQuick.Controls.Material
import Zellmark

// The frame every dialog of the window shares: modal and centred, its preferred width and its content's
// height within the window's margin, on the surface tone of a raised container.
Dialog {
    id: frame

    // The width the dialog takes where the window has room for it.
    required property real preferredWidth

    anchors.centerIn: parent
    modal: true
    width: Math.min(preferredWidth, parent ? parent.width - Units.dialogWindowMargin : preferredWidth)
    height: Math.min(implicitHeight, parent ? parent.height - Units.dialogWindowMargin : implicitHeight)
    padding: Units.dialogPadding
    font.capitalization: Font.MixedCase

    // The surface tone of a raised container stands for the shadow, which also keeps the dialog drawn where
    // no shader effects are available (the software renderer of screenshots and tests).
    background: Rectangle {
        color: ThemeColors.surfaceContainerHigh
        radius: Units.dialogRadius
    }
}
