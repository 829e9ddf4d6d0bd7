import QtQuick
import QtQuick.Layouts

// A clickable path of crumbs; the last one marks the current place and takes no clicks.
Item {
    id: root

    // Each entry is a string, or an object with text and an optional icon glyph.
    property var items: []
    property string separator: "/"
    property bool showSeparatorIcon: true

    signal itemClicked(int index, string text)

    function _text(entry) {
        if (typeof entry === "string")
            return entry
        if (entry && entry.text !== undefined && entry.text !== null)
            return String(entry.text)
        return ""
    }

    function _icon(entry) {
        if (entry && typeof entry === "object" && typeof entry.icon === "string")
            return entry.icon
        return ""
    }

    implicitWidth: row.implicitWidth
    implicitHeight: Theme.buttonHeightMedium

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: Theme.spacingSmall

        Repeater {
            model: root.items

            delegate: RowLayout {
                id: group

                required property int index
                required property var modelData
                readonly property bool isLast: index === root.items.length - 1
                readonly property string label: root._text(modelData)
                readonly property string glyph: root._icon(modelData)

                spacing: Theme.spacingSmall

                Rectangle {
                    objectName: "crumb"
                    radius: Theme.radiusSmall
                    color: area.containsMouse ? Theme.surfaceHover : "transparent"
                    Layout.preferredHeight: Theme.buttonHeightSmall
                    Layout.preferredWidth: crumbContent.implicitWidth + 2 * Theme.spacingMedium

                    Behavior on color {
                        ColorAnimation {
                            duration: Theme.animationDurationFast
                        }
                    }

                    Row {
                        id: crumbContent

                        anchors.centerIn: parent
                        spacing: Theme.spacingSmall

                        Text {
                            objectName: "crumbGlyph"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: group.glyph !== ""
                            textFormat: Text.PlainText
                            text: group.glyph
                            color: group.isLast ? Theme.primary : Theme.text
                            font.family: Theme.iconFontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }

                        Text {
                            objectName: "crumbText"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: group.label
                            color: group.isLast ? Theme.primary : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            font.weight: group.isLast ? Font.DemiBold : Font.Normal
                        }
                    }

                    MouseArea {
                        id: area

                        anchors.fill: parent
                        enabled: !group.isLast
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.itemClicked(group.index, group.label)
                    }
                }

                Text {
                    objectName: "crumbSeparator"
                    visible: !group.isLast
                    textFormat: Text.PlainText
                    text: root.showSeparatorIcon ? FluentIconGlyph.chevronRightGlyph : root.separator
                    color: Theme.textMuted
                    font.family: root.showSeparatorIcon ? Theme.iconFontFamily : Theme.fontFamily
                    font.pixelSize: root.showSeparatorIcon ? 12 : Theme.fontSizeMedium
                    Layout.alignment: Qt.AlignVCenter
                }
            }
        }
    }
}
