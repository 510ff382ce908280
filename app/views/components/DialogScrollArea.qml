import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The body of a dialog: a column of its items that takes the width it is given and scrolls when the window
// is too low to show it whole. While it scrolls, its scroll bar is always shown, in a margin of its own, so
// that it covers no text and no button and says that there is more.
ScrollView {
    id: area

    // The items, laid out top to bottom `spacing` apart.
    default property alias content: column.data
    readonly property bool scrolls: column.implicitHeight > availableHeight + 0.5

    // Room for the focus ring of a button at an edge, which the clip would cut: the area reaches that far
    // past the place it is given, and pads its items back into it.
    readonly property real ringRoom: Units.focusRingGap + Units.focusRingWidth

    implicitWidth: column.implicitWidth + rightPadding - ringRoom
    implicitHeight: column.implicitHeight
    anchors.margins: -ringRoom
    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    padding: ringRoom
    rightPadding: ringRoom + (scrolls ? bar.width + Units.spacing : 0)
    clip: true

    ScrollBar.vertical: ListScrollBar {
        id: bar

        objectName: "dialogScrollBar"
        parent: area
        x: area.mirrored ? area.ringRoom : area.width - width - area.ringRoom
        y: area.topPadding
        height: area.availableHeight
    }

    ColumnLayout {
        id: column

        width: area.availableWidth
        spacing: area.spacing
    }
}
