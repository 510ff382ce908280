import QtQuick
import Zellmark

// A platform's image in a box `size` high: 1.23 times as wide for YouTube, square for Rumble.
Item {
    id: icon

    required property string platform
    property real size: Units.largeIconSize

    readonly property real boxWidth: ViewText.platformIconWidth(platform, size)

    implicitWidth: boxWidth
    implicitHeight: size
    width: boxWidth
    height: size

    Image {
        anchors.fill: parent
        // Rendered at twice the box for sharp edges on high-density screens.
        sourceSize.width: Math.ceil(icon.boxWidth * 2)
        sourceSize.height: Math.ceil(icon.size * 2)
        fillMode: Image.PreserveAspectFit
        smooth: true
        source: ViewText.platformIcon(icon.platform)
    }
}
