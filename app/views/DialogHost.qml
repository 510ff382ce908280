pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// Draws the presenter's current dialog as a modal dialog: a message dialog with its title, lines and
// buttons, or the about dialog with its licence view. Every text is plain text, as release notes and
// versions come from the network.
Item {
    id: host

    required property DialogPresenter presenter

    readonly property bool about: presenter.kind === DialogPresenter.About
    property bool licencesShown: false
    // The dialog on screen; a close for an older one must not dismiss a newer one.
    property int _shownSerial: -1
    property bool _hostClosing: false

    function _sync() {
        if (presenter.showing) {
            _shownSerial = presenter.serial
            licencesShown = false
            if (!dialog.visible)
                dialog.open()
        } else if (dialog.visible) {
            _hostClosing = true
            dialog.close()
            _hostClosing = false
        }
    }

    Component.onCompleted: _sync()

    Connections {
        target: host.presenter
        function onDialogChanged() {
            host._sync()
        }
    }

    DialogFrame {
        id: dialog

        objectName: "dialog"
        preferredWidth: host.about ? Units.aboutDialogWidth : Units.dialogWidth
        topPadding: Units.dialogTopPadding
        closePolicy: host.presenter.dismissable ? (Popup.CloseOnEscape | Popup.CloseOnPressOutside) : Popup.NoAutoClose

        // A click outside or Escape; closes made by the host itself are answers already.
        onAboutToHide: {
            if (!host._hostClosing && host.presenter.showing && host.presenter.serial === host._shownSerial)
                host.presenter.dismiss()
        }
        // A dialog is still due: one the presenter would not let go, or one asked for while this one was
        // closing.
        onClosed: {
            if (host.presenter.showing)
                host._sync()
        }

        header: Label {
            objectName: "dialogTitle"
            visible: text.length > 0
            text: host.about ? (host.licencesShown ? "Licences" : "") : host.presenter.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Units.dialogTitleSize
            color: ThemeColors.onSurface
            leftPadding: Units.dialogPadding
            rightPadding: Units.dialogPadding
            topPadding: Units.dialogPadding
        }

        // The dialog's only content item, so the dialog takes its implicit size.
        DialogScrollArea {
            anchors.fill: parent
            spacing: 0

            // About: the application's name and version above the content.
            Label {
                objectName: "aboutName"
                visible: host.about && !host.licencesShown
                text: host.presenter.applicationName
                textFormat: Text.PlainText
                font.pixelSize: Units.dialogHeadingSize
                color: ThemeColors.onSurface
                Layout.fillWidth: true
            }
            Label {
                objectName: "aboutVersion"
                visible: host.about && !host.licencesShown
                text: host.presenter.applicationVersion
                textFormat: Text.PlainText
                font.pixelSize: Units.textSize
                color: ThemeColors.onSurfaceVariant
                Layout.topMargin: Units.smallSpacing
                Layout.fillWidth: true
            }

            Repeater {
                model: host.licencesShown ? [] : host.presenter.content

                Label {
                    required property var modelData
                    required property int index

                    objectName: "dialogLine" + index
                    text: modelData.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Units.textSize
                    font.weight: modelData.weight
                    color: ThemeColors.onSurfaceVariant
                    Layout.topMargin: modelData.gapBefore
                    Layout.fillWidth: true
                }
            }

            // The components used and their terms.
            Repeater {
                model: host.licencesShown ? host.presenter.licences : []

                ColumnLayout {
                    id: licence

                    required property var modelData
                    required property int index

                    objectName: "licence" + index
                    spacing: Units.smallSpacing
                    Layout.topMargin: index === 0 ? 0 : Units.pageMargin
                    Layout.fillWidth: true

                    Label {
                        objectName: "licenceName"
                        text: licence.modelData.name
                              + (licence.modelData.version.length > 0 ? " " + licence.modelData.version : "")
                              + "  ·  " + licence.modelData.licence
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Units.textSize
                        font.weight: Font.Medium
                        color: ThemeColors.onSurface
                        Layout.fillWidth: true
                    }
                    Label {
                        text: licence.modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Units.smallTextSize
                        color: ThemeColors.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                }
            }
        }

        footer: RowLayout {
            spacing: Units.spacing

            Item {
                Layout.fillWidth: true
                Layout.leftMargin: Units.pageMargin
            }

            // About: its own two buttons.
            Button {
                objectName: "licencesButton"
                visible: host.about
                flat: true
                Material.foreground: ThemeColors.primary
                text: host.licencesShown ? "Back" : "Licences"
                onClicked: host.licencesShown = !host.licencesShown
                Layout.bottomMargin: Units.spacing

                FocusRing { }
            }
            Button {
                objectName: "aboutCloseButton"
                visible: host.about
                flat: true
                Material.foreground: ThemeColors.primary
                text: "Close"
                onClicked: host.presenter.dismiss()
                Layout.rightMargin: Units.pageMargin
                Layout.bottomMargin: Units.spacing

                FocusRing { }
            }

            Repeater {
                model: host.about ? [] : host.presenter.buttons

                FilledButton {
                    required property var modelData
                    required property int index

                    objectName: "dialogButton_" + modelData.id
                    text: modelData.text
                    // Filled in the primary colour, in dark red for a choice that destroys data, or text only.
                    fillColor: modelData.role === "destructive" ? "#B3261E"
                               : modelData.role === "filled" ? ThemeColors.primary : "transparent"
                    textColor: modelData.role === "destructive" ? "#FFFFFF"
                               : modelData.role === "filled" ? ThemeColors.onPrimary : ThemeColors.primary
                    onClicked: host.presenter.answer(modelData.id)
                    Layout.rightMargin: index === host.presenter.buttons.length - 1 ? Units.pageMargin : 0
                    Layout.bottomMargin: Units.spacing
                }
            }
        }
    }
}
