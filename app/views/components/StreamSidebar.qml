pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zellmark

// The tracked streams, in the order they were added, under the "STREAMS" heading.
Rectangle {
    id: sidebar

    required property HomeScreenState controller

    color: ThemeColors.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Units.largeSpacing
        spacing: Units.sidebarSpacing

        Text {
            text: "STREAMS"
            font.pixelSize: Units.headingSize
            font.weight: Font.Bold
            font.letterSpacing: Units.headingLetterSpacing
            color: ThemeColors.onSurfaceVariant
        }

        ListView {
            objectName: "streamList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: Units.spacing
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
            font.pixelSize: Units.smallTextSize
            color: ThemeColors.onSurfaceVariant
        }
    }
}
