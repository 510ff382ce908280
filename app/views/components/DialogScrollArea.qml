import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The body of a dialog: a column of its items that takes the width it is given and scrolls when the window
// is too low to show it whole.
ScrollView {
    id: area

    // The items, laid out top to bottom `spacing` apart.
    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    contentWidth: availableWidth
    clip: true

    ColumnLayout {
        id: column

        width: area.availableWidth
        spacing: area.spacing
    }
}
