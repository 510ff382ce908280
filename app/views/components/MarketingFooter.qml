pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zellmark

// The bottom strip: the request to mention the maker's apps (with their links and the tip jar) and the
// totals of what the current tab lists.
Rectangle {
    id: footer

    // The current tab's figures.
    required property FooterState totals

    objectName: "footer"
    implicitHeight: content.implicitHeight + Units.spacing + Units.mediumSpacing
    color: ThemeColors.surfaceContainerLow

    component Dot: Text {
        text: "\u00b7"
        leftPadding: Units.smallSpacing
        rightPadding: Units.smallSpacing
        font.pixelSize: Units.compactTextSize
        color: ThemeColors.onSurfaceVariant
    }

    Rectangle {
        width: parent.width
        height: Units.hairline
        color: ThemeColors.outlineVariant
    }

    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: Units.pageMargin
        anchors.rightMargin: Units.pageMargin
        anchors.topMargin: Units.spacing
        spacing: Units.smallSpacing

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
                    height: Units.footerLineHeight
                    verticalAlignment: Text.AlignVCenter
                    text: ViewText.promotionLead
                    font.pixelSize: Units.compactTextSize
                    color: ThemeColors.onSurfaceVariant
                }

                Repeater {
                    model: ViewText.promotedApps

                    Row {
                        id: appLink

                        required property string modelData
                        required property int index

                        Dot {
                            height: Units.footerLineHeight
                            verticalAlignment: Text.AlignVCenter
                        }
                        LinkButton {
                            objectName: "promotedAppLink" + appLink.index
                            height: Units.footerLineHeight
                            text: appLink.modelData
                            onClicked: ViewText.openPromotedApp(appLink.index)
                        }
                    }
                }

                Dot {
                    height: Units.footerLineHeight
                    verticalAlignment: Text.AlignVCenter
                }

                LinkButton {
                    objectName: "tipJarLink"
                    height: Units.footerLineHeight
                    text: ViewText.tipJarLabel
                    onClicked: ViewText.openTipJar()
                }
            }
        }

        Text {
            objectName: "footerPrimaryLine"
            Layout.alignment: Qt.AlignRight
            horizontalAlignment: Text.AlignRight
            text: footer.totals.primaryLine
            font.pixelSize: Units.compactTextSize
            font.weight: Font.DemiBold
            color: ThemeColors.onSurfaceVariant
        }

        Text {
            objectName: "footerOtherLine"
            Layout.alignment: Qt.AlignRight
            horizontalAlignment: Text.AlignRight
            visible: footer.totals.otherLine.length > 0
            text: footer.totals.otherLine
            font.pixelSize: Units.smallTextSize
            color: ThemeColors.onSurfaceVariant
        }
    }
}
