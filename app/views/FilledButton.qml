import QtQuick
import QtQuick.Controls.Material
import Zellmark

// A filled button as Material 3 draws it: a pill in one colour with no shadow, and a layer of the text
// colour over it while hovered or pressed. The style's own button puts its background in a shadow layer,
// which the software renderer of screenshots and tests cannot draw.
Button {
    id: control

    property color fillColor: ThemeColors.primary
    property color textColor: ThemeColors.onPrimary

    Material.foreground: textColor

    background: Rectangle {
        implicitWidth: Units.minimumButtonWidth
        implicitHeight: control.Material.buttonHeight
        radius: height / 2
        color: control.enabled ? control.fillColor : control.Material.buttonDisabledColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.textColor
            opacity: control.pressed ? 0.16 : (control.hovered || control.visualFocus ? 0.08 : 0)
        }
    }

    FocusRing {
        shapeRadius: control.background.height / 2
    }
}
