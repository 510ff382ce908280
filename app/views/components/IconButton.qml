import QtQuick
import QtQuick.Controls.Material
import Zellmark

// A flat icon button with a hover tooltip; the icon is one of the monochrome SVGs, tinted by `iconColor`.
ToolButton {
    id: button

    property string iconName
    property string tooltipText
    property real iconSize: Units.iconSize
    property color iconColor: ThemeColors.onSurfaceVariant
    // The smallest box the button takes, whatever the icon size.
    property real minimumSize: Units.buttonSize
    // Off while what the button opened would lie under the tooltip.
    property bool showTooltip: true

    implicitWidth: Math.max(minimumSize, iconSize + Units.spacing)
    implicitHeight: Math.max(minimumSize, iconSize + Units.spacing)
    padding: 0
    display: AbstractButton.IconOnly
    icon.source: iconName.length > 0 ? "qrc:/zellmark/assets/icons/" + iconName + ".svg" : ""
    icon.width: iconSize
    icon.height: iconSize
    icon.color: iconColor
    Accessible.name: tooltipText

    ToolTip.visible: hovered && showTooltip && tooltipText.length > 0
    ToolTip.delay: Units.toolTipDelay
    ToolTip.text: tooltipText

    // Around the whole button: the style's background of an icon button is a smaller square.
    FocusRing {
        shape: button
        shapeRadius: button.height / 2
    }
}
