import QtQuick
import QtQuick.Controls.Material

// A tooltip for text that may come from the network: the style's tooltip with its text item shown as plain
// text. (The attached ToolTip's shared text item reads markup, so a title such as "<a href=…>" would render
// as a link.)
ToolTip {
    id: tip

    contentItem: Text {
        objectName: "toolTipText"
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
