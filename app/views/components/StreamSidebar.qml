import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The tracked streams, in the order they were added, under the "STREAMS" heading.
Rectangle {
    id: sidebar

    required property QtObject controller

    color: ThemeColors.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Text {
            text: "STREAMS"
            font.pixelSize: 10
            font.weight: 700
            font.letterSpacing: 0.8
            color: ThemeColors.onSurfaceVariant
        }

        ListView {
            objectName: "streamList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: 8
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.controller.streams

            delegate: SidebarEntry {
                width: ListView.view.width
                controller: sidebar.controller
            }
        }

        Text {
            objectName: "noStreamsText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sidebar.controller.streamCount === 0
            verticalAlignment: Text.AlignTop
            text: "No streams yet. Paste a URL above and tap +."
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: ThemeColors.onSurfaceVariant
        }
    }
}
