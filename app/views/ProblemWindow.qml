pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// A small window of its own for a problem the main window cannot show: why Zellmark could not start, or
// where the paid messages went that could not be stored. The path can be selected and copied. Closing the
// window answers like the close button.
Window {
    id: window

    required property ProblemReport report

    objectName: "problemWindow"
    title: report.title
    flags: Qt.Dialog
    width: Units.dialogWidth
    height: Math.max(content.implicitHeight + 2 * Units.dialogPadding, Units.problemWindowMinimumHeight)
    minimumWidth: Units.dialogWidth
    minimumHeight: Units.problemWindowMinimumHeight
    color: ThemeColors.surfaceContainerHigh

    Material.theme: ThemeColors.dark ? Material.Dark : Material.Light
    Material.accent: ThemeColors.primary
    Material.primary: ThemeColors.primary
    Material.background: ThemeColors.surfaceContainerHigh
    Material.foreground: ThemeColors.onSurface

    onClosing: report.answer(ProblemReport.Close)

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: Units.dialogPadding
        spacing: Units.largeSpacing

        Label {
            objectName: "problemTitle"
            Layout.fillWidth: true
            text: window.report.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Units.dialogHeadingSize
            color: ThemeColors.onSurface
        }

        Label {
            objectName: "problemText"
            Layout.fillWidth: true
            text: window.report.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Units.textSize
            color: ThemeColors.onSurfaceVariant
        }

        ColumnLayout {
            visible: window.report.path.length > 0
            Layout.fillWidth: true
            spacing: Units.smallSpacing

            Label {
                text: window.report.pathLabel
                textFormat: Text.PlainText
                font.pixelSize: Units.smallTextSize
                color: ThemeColors.onSurfaceVariant
            }

            TextEdit {
                objectName: "problemPath"
                Layout.fillWidth: true
                text: window.report.path
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.pixelSize: Units.compactTextSize
                font.family: "monospace"
                color: ThemeColors.onSurface
                selectionColor: ThemeColors.primaryContainer
                selectedTextColor: ThemeColors.onPrimaryContainer
            }
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Units.spacing

            Item {
                Layout.fillWidth: true
            }

            Button {
                objectName: "problemMoveAside"
                visible: window.report.offersMoveAside
                text: window.report.moveAsideLabel
                font.capitalization: Font.MixedCase
                flat: true
                onClicked: window.report.answer(ProblemReport.MoveAside)

                FocusRing { }
            }

            Button {
                objectName: "problemClose"
                text: window.report.closeLabel
                font.capitalization: Font.MixedCase
                highlighted: true
                onClicked: window.report.answer(ProblemReport.Close)

                FocusRing { }
            }
        }
    }
}
