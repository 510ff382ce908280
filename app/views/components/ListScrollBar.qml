import QtQuick
import QtQuick.Controls.Material
import Zellmark

// The scroll bar of a long list: a rounded handle as long as the share of the list in view, never shorter
// than a finger's width, wide enough to grab, and always shown while the list is longer than its view.
ScrollBar {
    id: bar

    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    minimumSize: Math.min(1.0, Units.scrollHandleMinimumLength / Math.max(1, height))
    padding: Units.tinySpacing

    contentItem: Rectangle {
        implicitWidth: Units.scrollHandleWidth
        radius: width / 2
        color: ThemeColors.onSurfaceVariant
        opacity: bar.pressed ? 0.8 : (bar.hovered ? 0.6 : 0.4)
    }
}
