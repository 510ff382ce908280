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

    // One line each, at a fixed height whatever the window's width and the number of currencies: a line that
    // does not fit is cut with an ellipsis (the promotion's lead first, so that its links stay), and the
    // line of other currencies keeps its place while empty, so the list above never jumps.
    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: Units.pageMargin
        anchors.rightMargin: Units.pageMargin
        anchors.topMargin: Units.spacing
        spacing: Units.smallSpacing

        RowLayout {
            objectName: "promotionLine"
            // Its own width, centred, while it fits; else the column's, with the lead cut short. (Wider than
            // its items, a layout would spread them apart.)
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.min(implicitWidth, content.width)
            Layout.maximumWidth: content.width
            Layout.preferredHeight: Units.footerLineHeight
            spacing: 0

            Text {
                objectName: "promotionLead"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                Layout.minimumWidth: 0
                verticalAlignment: Text.AlignVCenter
                text: ViewText.promotionLead
                elide: Text.ElideRight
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
                Layout.preferredHeight: Units.footerLineHeight
                verticalAlignment: Text.AlignVCenter
            }

            LinkButton {
                objectName: "tipJarLink"
                Layout.preferredHeight: Units.footerLineHeight
                text: ViewText.tipJarLabel
                onClicked: ViewText.openTipJar()
            }
        }

        Text {
            objectName: "footerPrimaryLine"
            Layout.fillWidth: true
            Layout.preferredHeight: Units.footerTotalsLineHeight
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: footer.totals.primaryLine
            textFormat: Text.PlainText
            elide: Text.ElideLeft
            font.pixelSize: Units.compactTextSize
            font.weight: Font.DemiBold
            color: ThemeColors.onSurfaceVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Units.footerTotalsLineHeight

            Text {
                objectName: "footerOtherLine"
                anchors.fill: parent
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                visible: footer.totals.otherLine.length > 0
                text: footer.totals.otherLine
                textFormat: Text.PlainText
                elide: Text.ElideLeft
                font.pixelSize: Units.smallTextSize
                color: ThemeColors.onSurfaceVariant
            }
        }
    }
}
