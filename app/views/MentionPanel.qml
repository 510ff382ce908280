import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// "Help spread the word": a line for each promoted app to copy into the stream chat, and the tip jar. A
// click outside closes it; it stores nothing.
Dialog {
    id: panel

    required property PromotionModel promotion

    function show() {
        open()
    }

    objectName: "mentionPanel"
    anchors.centerIn: parent
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: Math.min(540, parent ? parent.width - 48 : 540)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)
    padding: 24
    font.capitalization: Font.MixedCase

    // The surface tone of a raised container stands for the shadow, which also keeps the dialog drawn where
    // no shader effects are available (the software renderer of screenshots and tests).
    background: Rectangle {
        color: ThemeColors.surfaceContainerHigh
        radius: 28
    }

    component TonalButton: FilledButton {
        fillColor: ThemeColors.secondaryContainer
        textColor: ThemeColors.onSecondaryContainer
    }

    contentItem: ScrollView {
        id: scroll

        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            id: column

            width: scroll.availableWidth
            spacing: 12

            Label {
                text: "Help spread the word"
                font.pixelSize: 22
                color: ThemeColors.onSurface
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: "Tap Mention to copy a ready-made line to your clipboard. Paste it into your stream chat when it fits."
                font.pixelSize: 12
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
                    spacing: 8
                    Layout.fillWidth: true

                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        Label {
                            text: appRow.displayName
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: ThemeColors.onSurface
                            Layout.fillWidth: true
                        }
                        Label {
                            text: appRow.description
                            font.pixelSize: 12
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
                            radius: 2
                            color: "transparent"
                            border.color: ThemeColors.outline
                        }
                    }
                    TonalButton {
                        objectName: "panelMention" + appRow.index
                        text: "Mention"
                        onClicked: panel.promotion.mention(appRow.index)
                    }
                }
            }

            Rectangle {
                implicitHeight: 1
                color: ThemeColors.outlineVariant
                Layout.fillWidth: true
            }

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true

                    Label {
                        text: "Tip jar"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: ThemeColors.onSurface
                        Layout.fillWidth: true
                    }
                    Label {
                        text: "Buy me a coffee on Ko-fi"
                        font.pixelSize: 12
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

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8

                Button {
                    objectName: "panelAlreadyMentioned"
                    text: "Already mentioned, thanks!"
                    flat: true
                    Material.foreground: ThemeColors.primary
                    onClicked: {
                        panel.promotion.alreadyMentioned()
                        panel.close()
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                FilledButton {
                    objectName: "panelClose"
                    text: "Close"
                    onClicked: panel.close()
                }
            }
        }
    }
}
