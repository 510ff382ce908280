pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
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
            id: streamList

            objectName: "streamList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: count > 0
            clip: true
            spacing: Units.spacing
            boundsBehavior: Flickable.StopAtBounds
            model: sidebar.controller.streams

            // Streams join at the end: the one just added comes into view.
            onCountChanged: {
                if (count > 0)
                    positionViewAtIndex(count - 1, ListView.Contain)
            }

            ScrollBar.vertical: ScrollBar { }

            delegate: SidebarEntry {
                width: ListView.view.width
                controller: sidebar.controller
            }
        }

        // The streams of last time, offered while none is tracked.
        ColumnLayout {
            objectName: "resumeOffer"
            Layout.fillWidth: true
            visible: sidebar.controller.streamCount === 0 && sidebar.controller.resumeCount > 0
            spacing: Units.smallSpacing

            FilledButton {
                objectName: "resumeButton"
                Layout.fillWidth: true
                text: sidebar.controller.resumeText
                font.capitalization: Font.MixedCase
                onClicked: sidebar.controller.tracking.resumeStreams()
            }

            Button {
                objectName: "dismissResumeButton"
                Layout.alignment: Qt.AlignHCenter
                text: "Dismiss"
                font.capitalization: Font.MixedCase
                flat: true
                onClicked: sidebar.controller.tracking.dismissResume()

                FocusRing { }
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
