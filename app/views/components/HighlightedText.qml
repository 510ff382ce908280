pragma ComponentBehavior: Bound

import QtQuick
import Zellmark

// Text from the network with the search query's occurrences marked. The text is only ever plain text:
// without a query it is one Text item; with one it is laid out as plain-text pieces (the highlight runs cut
// between words) so that a match gets a background of its own and the text still wraps between words.
Item {
    id: root

    required property string text
    property string query
    property color color: ThemeColors.onSurface
    property color highlightColor: Qt.rgba(ThemeColors.tertiary.r, ThemeColors.tertiary.g, ThemeColors.tertiary.b, 0.45)
    property int pixelSize: Units.textSize
    property int weight: Font.Normal
    // One line cut with an ellipsis, or as many lines as the text needs.
    property bool singleLine: false

    readonly property var pieces: query.length > 0 ? ViewText.highlightPieces(text, query) : []

    implicitHeight: query.length > 0 ? flow.implicitHeight : plain.implicitHeight
    implicitWidth: query.length > 0 ? flow.implicitWidth : plain.implicitWidth
    clip: query.length > 0 && singleLine

    Text {
        id: plain

        objectName: "plainText"
        visible: root.query.length === 0
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        color: root.color
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        wrapMode: root.singleLine ? Text.NoWrap : Text.Wrap
        maximumLineCount: root.singleLine ? 1 : undefined
        elide: root.singleLine ? Text.ElideRight : Text.ElideNone
    }

    Flow {
        id: flow

        visible: root.query.length > 0
        width: root.singleLine ? undefined : root.width

        Repeater {
            model: root.pieces

            Rectangle {
                id: run

                required property var modelData
                readonly property string runText: modelData.text

                objectName: modelData.highlighted ? "highlightRun" : "plainRun"
                // A piece is one word (with the blanks after it); one wider than the whole line is cut.
                width: Math.min(piece.implicitWidth, root.width)
                height: piece.implicitHeight
                clip: piece.implicitWidth > width
                radius: Units.tinyRadius
                color: modelData.highlighted ? root.highlightColor : "transparent"

                Text {
                    id: piece

                    text: run.runText
                    textFormat: Text.PlainText
                    color: root.color
                    font.pixelSize: root.pixelSize
                    font.weight: root.weight
                }
            }
        }
    }
}
