import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// A two-line list row with a glyph tile, trailing text and chevron; made to be a TYListView
// delegate.
ItemDelegate {
    id: control

    property string iconSource: ""
    property color iconColor: Theme.primary
    property string subtitle: ""
    property string trailing: ""
    property bool showChevron: false
    property bool showSeparator: false

    // The row's fill as drawn (a resting row shows the card under it): secondary texts read on it.
    readonly property color _fill: pressed ? Theme.surfacePressed : hovered ? Theme.surfaceHover
                                 : highlighted ? Theme.surfaceVariant : Theme.surface
    readonly property color _mutedColor: Theme.readableOn(Theme.textMuted, _fill)

    Accessible.role: Accessible.ListItem
    Accessible.name: text
    Accessible.description: subtitle

    padding: Theme.spacingMedium
    implicitWidth: ListView.view ? ListView.view.width : 300
    implicitHeight: subtitle !== "" ? Theme.buttonHeightLarge + Theme.spacingMedium : Theme.buttonHeightLarge

    // The tile is taller than the room the padding leaves: the row is centred on the content
    // area, so the tile overhangs the padding evenly and stays inside the item.
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        RowLayout {
            id: row

            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingMedium

            Rectangle {
                objectName: "tile"
                visible: control.iconSource !== ""
                implicitWidth: 40
                implicitHeight: 40
                radius: Theme.radiusMedium
                color: Qt.rgba(control.iconColor.r, control.iconColor.g, control.iconColor.b, 0.1)

                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: control.iconSource
                    color: control.iconColor
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 20
                }
            }

            ColumnLayout {
                spacing: Theme.spacingXSmall
                Layout.fillWidth: true

                Text {
                    objectName: "title"
                    textFormat: Text.PlainText
                    text: control.text
                    color: control.enabled ? Theme.readableOn(Theme.text, control._fill) : Theme.disabledTextOn(control._fill)
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeMedium
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }

                Text {
                    objectName: "subtitle"
                    visible: control.subtitle !== ""
                    textFormat: Text.PlainText
                    text: control.subtitle
                    color: control._mutedColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            Text {
                objectName: "trailing"
                visible: control.trailing !== ""
                textFormat: Text.PlainText
                text: control.trailing
                color: control._mutedColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                elide: Text.ElideRight
                Layout.maximumWidth: Math.max(48, row.width / 3)
                Layout.alignment: Qt.AlignVCenter
            }

            Text {
                objectName: "chevron"
                visible: control.showChevron
                textFormat: Text.PlainText
                text: FluentIconGlyph.chevronRightGlyph
                color: control._mutedColor
                font.family: Theme.iconFontFamily
                font.pixelSize: 14
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    leftInset: Theme.spacingSmall
    rightInset: Theme.spacingSmall

    background: Rectangle {
        radius: Theme.radiusSmall
        color: control.pressed ? Theme.surfacePressed
             : control.hovered ? Theme.surfaceHover
             : control.highlighted ? Theme.surfaceVariant
             : "transparent"

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        // From padding + 8 after the item's left edge to 8 before its right edge; the
        // background itself is inset by 8 on both sides.
        Rectangle {
            objectName: "separator"
            visible: control.showSeparator
            x: control.padding + Theme.spacingSmall - control.leftInset
            y: parent.height - height
            width: parent.width - x
            height: Theme.borderWidthThin
            color: Theme.border
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
