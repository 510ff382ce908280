pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// "Help spread the word": a line for each promoted app to copy into the stream chat, and the tip jar. A
// click outside closes it; it stores nothing.
DialogFrame {
    id: panel

    required property PromotionModel promotion

    function show() {
        open()
    }

    objectName: "mentionPanel"
    preferredWidth: Units.mentionPanelWidth
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    // The dialog's only content item, so the dialog takes its implicit size.
    DialogScrollArea {
        anchors.fill: parent
        spacing: Units.largeSpacing

        Label {
            text: "Help spread the word"
            font.pixelSize: Units.dialogHeadingSize
            color: ThemeColors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Tap Mention to copy a ready-made line to your clipboard. Paste it into your stream chat when it fits."
            font.pixelSize: Units.smallTextSize
            color: ThemeColors.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Repeater {
            model: panel.promotion

            RowLayout {
                id: appRow

                required property string displayName
                required property string description
                required property int index

                objectName: "panelApp" + index
                spacing: Units.spacing
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: Units.tinySpacing
                    Layout.fillWidth: true

                    Label {
                        text: appRow.displayName
                        font.pixelSize: Units.textSize
                        font.weight: Font.Medium
                        color: ThemeColors.onSurface
                        Layout.fillWidth: true
                    }
                    Label {
                        text: appRow.description
                        font.pixelSize: Units.smallTextSize
                        color: ThemeColors.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                // Outlined: a flat button inside the outline's border.
                Button {
                    id: visit

                    objectName: "panelVisit" + appRow.index
                    text: "Visit"
                    flat: true
                    Material.foreground: ThemeColors.primary
                    onClicked: panel.promotion.visit(appRow.index)

                    Rectangle {
                        x: visit.leftInset
                        y: visit.topInset
                        width: visit.width - visit.leftInset - visit.rightInset
                        height: visit.height - visit.topInset - visit.bottomInset
                        radius: Units.tinyRadius
                        color: "transparent"
                        border.color: ThemeColors.outline
                    }

                    FocusRing { }
                }
                TonalButton {
                    objectName: "panelMention" + appRow.index
                    text: "Mention"
                    onClicked: panel.promotion.mention(appRow.index)
                }
            }
        }

        Rectangle {
            implicitHeight: Units.divider
            color: ThemeColors.outlineVariant
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: Units.spacing
            Layout.fillWidth: true

            ColumnLayout {
                spacing: Units.tinySpacing
                Layout.fillWidth: true

                Label {
                    text: "Tip jar"
                    font.pixelSize: Units.textSize
                    font.weight: Font.Medium
                    color: ThemeColors.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    text: "Buy me a coffee on Ko-fi"
                    font.pixelSize: Units.smallTextSize
                    color: ThemeColors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
            TonalButton {
                objectName: "panelTipJar"
                text: "☕ Open"
                onClicked: panel.promotion.openTipJar()
            }
        }

    }

    // Outside the scrolling part, so the panel's own buttons are always in view.
    footer: RowLayout {
        Button {
            objectName: "panelAlreadyMentioned"
            text: "Already mentioned, thanks!"
            flat: true
            Material.foreground: ThemeColors.primary
            onClicked: {
                panel.promotion.alreadyMentioned()
                panel.close()
            }
            Layout.leftMargin: Units.pageMargin
            Layout.bottomMargin: Units.spacing
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth

            FocusRing { }
        }
        Item {
            Layout.fillWidth: true
        }
        FilledButton {
            objectName: "panelClose"
            text: "Close"
            onClicked: panel.close()
            Layout.rightMargin: Units.dialogPadding
            Layout.bottomMargin: Units.spacing
        }
    }
}
