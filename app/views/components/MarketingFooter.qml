import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Zellmark

// The bottom strip: the request to mention the maker's apps (with their links and the tip jar) and the
// totals of what the current tab lists.
Rectangle {
    id: footer

    required property QtObject controller

    objectName: "footer"
    implicitHeight: content.implicitHeight + 14
    color: ThemeColors.surfaceContainerLow

    component Dot: Text {
        text: "\u00b7"
        leftPadding: 4
        rightPadding: 4
        font.pixelSize: 13
        color: ThemeColors.onSurfaceVariant
    }

    Rectangle {
        width: parent.width
        height: 0.5
        color: ThemeColors.outlineVariant
    }

    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        spacing: 4

        Item {
            Layout.fillWidth: true
            implicitHeight: promotion.implicitHeight

            // Centred while it fits on one line; wraps onto further lines when the window is narrow.
            Flow {
                id: promotion

                objectName: "promotionLine"
                readonly property real oneLineWidth: {
                    let total = 0
                    for (let i = 0; i < children.length; ++i)
                        total += children[i].implicitWidth
                    return total
                }
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, oneLineWidth + 1)

                Text {
                    objectName: "promotionLead"
                    height: 24
                    verticalAlignment: Text.AlignVCenter
                    text: ViewText.promotionLead
                    font.pixelSize: 13
                    color: ThemeColors.onSurfaceVariant
                }

                Repeater {
                    model: ViewText.promotedApps

                    Row {
                        required property string modelData
                        required property int index

                        Dot {
                            height: 24
                            verticalAlignment: Text.AlignVCenter
                        }
                        LinkButton {
                            objectName: "promotedAppLink" + parent.index
                            height: 24
                            text: parent.modelData
                            onClicked: ViewText.openPromotedApp(parent.index)
                        }
                    }
                }

                Dot {
                    height: 24
                    verticalAlignment: Text.AlignVCenter
                }

                LinkButton {
                    objectName: "tipJarLink"
                    height: 24
                    text: ViewText.tipJarLabel
                    onClicked: ViewText.openTipJar()
                }
            }
        }

        Text {
            objectName: "footerPrimaryLine"
            Layout.alignment: Qt.AlignRight
            horizontalAlignment: Text.AlignRight
            text: footer.controller.footerPrimaryLine
            font.pixelSize: 13
            font.weight: 600
            color: ThemeColors.onSurfaceVariant
        }

        Text {
            objectName: "footerOtherLine"
            Layout.alignment: Qt.AlignRight
            horizontalAlignment: Text.AlignRight
            visible: footer.controller.footerOtherLine.length > 0
            text: footer.controller.footerOtherLine
            font.pixelSize: 12
            color: ThemeColors.onSurfaceVariant
        }
    }
}
