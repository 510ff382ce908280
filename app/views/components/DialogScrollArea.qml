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

    implicitWidth: column.implicitWidth + rightPadding
    implicitHeight: column.implicitHeight
    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    rightPadding: scrolls ? bar.width + Units.spacing : 0
    clip: true

    ScrollBar.vertical: ListScrollBar {
        id: bar

        objectName: "dialogScrollBar"
        parent: area
        x: area.mirrored ? 0 : area.width - width
        y: area.topPadding
        height: area.availableHeight
    }

    ColumnLayout {
        id: column

        width: area.availableWidth
        spacing: area.spacing
    }
}
