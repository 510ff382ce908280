pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// "Preferences…": the paid-message alerts and the on-stream overlay. Every control changes one preference,
// which is stored at once; the dialog only closes.
DialogFrame {
    id: dialog

    required property PreferencesState preferences

    function show() {
        open()
    }

    objectName: "preferencesDialog"
    preferredWidth: Units.preferencesDialogWidth
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    component SectionHeading: Label {
        font.pixelSize: Units.smallTextSize
        font.weight: Font.Medium
        font.letterSpacing: Units.headingLetterSpacing
        color: ThemeColors.primary
        Layout.fillWidth: true
        Layout.topMargin: Units.spacing
    }
    component Caption: Label {
        font.pixelSize: Units.smallTextSize
        color: ThemeColors.onSurfaceVariant
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    DialogScrollArea {
        objectName: "preferencesScroll"
        anchors.fill: parent
        spacing: Units.smallSpacing

        Label {
            text: "Preferences"
            font.pixelSize: Units.dialogHeadingSize
            color: ThemeColors.onSurface
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        SectionHeading {
            text: "ALERTS"
        }
        Switch {
            objectName: "prefAlerts"
            text: "Alert me to new paid messages"
            checked: dialog.preferences.alertsEnabled
            onToggled: dialog.preferences.alertsEnabled = checked
            Layout.fillWidth: true
        }
        Switch {
            objectName: "prefSound"
            text: "Play a sound"
            enabled: dialog.preferences.alertsEnabled
            checked: dialog.preferences.alertSoundEnabled
            onToggled: dialog.preferences.alertSoundEnabled = checked
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Units.spacing
            enabled: dialog.preferences.alertsEnabled && dialog.preferences.alertSoundEnabled
            Layout.fillWidth: true
            Layout.leftMargin: Units.pageMargin

            Label {
                text: "Volume"
                font.pixelSize: Units.textSize
                color: ThemeColors.onSurface
            }
            Slider {
                objectName: "prefVolume"
                from: 0
                to: 1
                // Stored when let go, not at every step of a drag.
                live: false
                value: dialog.preferences.alertVolume
                onValueChanged: dialog.preferences.alertVolume = value
                Layout.fillWidth: true
            }
        }
        Switch {
            objectName: "prefNotification"
            text: "Show a desktop notification"
            enabled: dialog.preferences.alertsEnabled
            checked: dialog.preferences.alertNotificationEnabled
            onToggled: dialog.preferences.alertNotificationEnabled = checked
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Units.spacing
            enabled: dialog.preferences.alertsEnabled
            Layout.fillWidth: true

            Label {
                text: "Minimum amount"
                font.pixelSize: Units.textSize
                color: ThemeColors.onSurface
                Layout.fillWidth: true
            }
            TextField {
                objectName: "prefMinimum"
                text: dialog.preferences.alertMinimumText
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                horizontalAlignment: TextInput.AlignRight
                onEditingFinished: dialog.preferences.setAlertMinimumFromText(text)
                Layout.preferredWidth: Units.amountFieldWidth
            }
            ComboBox {
                objectName: "prefCurrency"
                model: dialog.preferences.currencyChoices
                currentIndex: dialog.preferences.currencyIndex
                onActivated: index => dialog.preferences.chooseCurrency(index)
                Layout.preferredWidth: Units.currencyBoxWidth
            }
        }
        Caption {
            text: "Paid messages in other currencies always alert."
        }
        TonalButton {
            objectName: "prefTestAlert"
            text: "Send a test alert"
            onClicked: dialog.preferences.sendTestAlert()
            Layout.topMargin: Units.smallSpacing
        }

        SectionHeading {
            text: "OVERLAY FOR OBS"
        }
        Switch {
            objectName: "prefOverlay"
            text: "Show paid messages on stream"
            checked: dialog.preferences.overlayEnabled
            onToggled: dialog.preferences.overlayEnabled = checked
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: Units.spacing
            Layout.fillWidth: true

            Label {
                text: "Port"
                font.pixelSize: Units.textSize
                color: ThemeColors.onSurface
                Layout.fillWidth: true
            }
            TextField {
                objectName: "prefPort"
                text: dialog.preferences.overlayPortText
                inputMethodHints: Qt.ImhDigitsOnly
                horizontalAlignment: TextInput.AlignRight
                maximumLength: 5
                onEditingFinished: dialog.preferences.setOverlayPortFromText(text)
                Layout.preferredWidth: Units.amountFieldWidth
            }
        }
        Caption {
            objectName: "prefPortProblem"
            visible: text.length > 0
            text: dialog.preferences.overlayPortProblem
            textFormat: Text.PlainText
            color: ThemeColors.error
        }
        Caption {
            objectName: "prefOverlayStatus"
            visible: text.length > 0
            text: dialog.preferences.overlayStatus
            textFormat: Text.PlainText
            color: dialog.preferences.overlayRunning ? ThemeColors.onSurfaceVariant : ThemeColors.error
        }
        TonalButton {
            objectName: "prefCopyAddress"
            text: "Copy overlay address"
            enabled: dialog.preferences.overlayAddress.length > 0
            onClicked: dialog.preferences.copyOverlayAddress()
            Layout.topMargin: Units.smallSpacing
        }
        Caption {
            text: "Add the address to OBS as a browser source. It holds a key of its own: keep it off the stream."
        }
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        FilledButton {
            objectName: "prefClose"
            text: "Done"
            onClicked: dialog.close()
            Layout.rightMargin: Units.dialogPadding
            Layout.bottomMargin: Units.spacing
        }
    }
}
