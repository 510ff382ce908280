import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Zellmark

// A filled button as Material 3 draws it: a pill in one colour with no shadow. The style's own button puts
// its background in a shadow layer, which the software renderer of screenshots and tests cannot draw.
Button {
    id: control

    property color fillColor: ThemeColors.primary
    property color textColor: ThemeColors.onPrimary

    Material.foreground: textColor

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: height / 2
        color: control.enabled ? control.fillColor : control.Material.buttonDisabledColor

        Ripple {
            clipRadius: parent.radius
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
