pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The welcome dialog, shown at every start until it has been closed once. Only its own button closes it:
// neither a click outside nor Escape does.
DialogFrame {
    id: splash

    required property PromotionModel promotion

    // Closed and the fact stored (or the store failed, and the splash shows again at the next start).
    signal finished

    function show() {
        open()
    }

    objectName: "marketingSplash"
    preferredWidth: Units.splashWidth
    closePolicy: Popup.NoAutoClose

    Connections {
        target: splash.promotion
        function onWelcomeStored() {
            splash.finished()
        }
    }

    // The dialog's only content item, so the dialog takes its implicit size.
    DialogScrollArea {
        anchors.fill: parent
        spacing: Units.largeSpacing

        Label {
            text: "Welcome to Zellmark"
            font.pixelSize: Units.dialogTitleSize
            color: ThemeColors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "Hi! I'm Brenn. I built this because it can be difficult for creators to keep track and monitor superchats. It's free forever — no ads, no upsells, no account required."
            font.pixelSize: Units.textSize
            color: ThemeColors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            text: "If it saves you time, the best way to support is to mention one of my apps to your viewers when it fits your audience. Or drop a tip if you'd rather. No pressure — neither one is required."
            font.pixelSize: Units.textSize
            color: ThemeColors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Repeater {
            model: splash.promotion

            RowLayout {
                id: appLine

                required property string displayName
                required property string description
                required property int index

                objectName: "splashApp" + index
                spacing: Units.spacing
                Layout.fillWidth: true

                ColumnLayout {
                    spacing: Units.tinySpacing
                    Layout.fillWidth: true

                    Label {
                        text: appLine.displayName
                        font.pixelSize: Units.textSize
                        font.weight: Font.Medium
                        color: ThemeColors.onSurface
                        Layout.fillWidth: true
                    }
                    Label {
                        text: appLine.description
                        font.pixelSize: Units.smallTextSize
                        color: ThemeColors.onSurfaceVariant
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                Button {
                    objectName: "splashVisit" + appLine.index
                    text: "Visit"
                    flat: true
                    Material.foreground: ThemeColors.primary
                    onClicked: splash.promotion.visit(appLine.index)

                    FocusRing { }
                }
            }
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
            Button {
                objectName: "splashTipJar"
                text: "☕ Open"
                flat: true
                Material.foreground: ThemeColors.primary
                onClicked: splash.promotion.openTipJar()

                FocusRing { }
            }
        }
    }

    // Outside the scrolling part: the only way to close the splash is always in view.
    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        FilledButton {
            objectName: "splashClose"
            text: "Got it, let me try the app"
            onClicked: {
                splash.close()
                splash.promotion.welcomeClosed()
            }
            Layout.rightMargin: Units.dialogPadding
            Layout.bottomMargin: Units.pageMargin
            Layout.maximumWidth: splash.availableWidth
        }
    }
}
