pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// A clickable path of crumbs; the last one marks the current place and takes no clicks. A path
// too long for its width elides the earlier crumbs first, so the current one stays in view.
Item {
    id: root

    // Each entry is a string, or an object with text and an optional icon glyph.
    property var items: []
    property string separator: "/"
    property bool showSeparatorIcon: true
    // What the breadcrumb sits on: the current crumb takes the accent colour that reads on it.
    property color backdrop: Theme.background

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

    Accessible.role: Accessible.Grouping
    Accessible.name: "Breadcrumb"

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

                readonly property real naturalWidth: crumb.naturalWidth + (separatorText.visible ? separatorText.implicitWidth + spacing : 0)

                spacing: Theme.spacingSmall
                Layout.fillWidth: true
                Layout.maximumWidth: naturalWidth
                Layout.minimumWidth: isLast ? Math.min(naturalWidth, root.width * 0.6)
                                            : Math.min(naturalWidth, 48)

                Rectangle {
                    id: crumb

                    readonly property real glyphRoom: crumbGlyph.visible ? crumbGlyph.implicitWidth + crumbContent.spacing : 0
                    readonly property real naturalWidth: Math.ceil(glyphRoom + crumbText.implicitWidth) + 2 * Theme.spacingMedium

                    objectName: "crumb"
                    radius: Theme.radiusSmall
                    color: area.containsMouse ? Theme.surfaceHover : "transparent"
                    Layout.preferredHeight: Theme.buttonHeightSmall
                    Layout.preferredWidth: naturalWidth
                    Layout.fillWidth: true
                    Layout.maximumWidth: naturalWidth
                    Accessible.role: group.isLast ? Accessible.StaticText : Accessible.Link
                    Accessible.name: group.label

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
                            id: crumbGlyph

                            objectName: "crumbGlyph"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: group.glyph !== ""
                            textFormat: Text.PlainText
                            text: group.glyph
                            color: group.isLast ? Theme.accentTextOn(root.backdrop) : Theme.text
                            font.family: Theme.iconFontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }

                        Text {
                            id: crumbText

                            objectName: "crumbText"
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: group.label
                            width: Math.max(0, Math.min(implicitWidth, crumb.width - 2 * Theme.spacingMedium - crumb.glyphRoom))
                            elide: Text.ElideRight
                            color: group.isLast ? Theme.accentTextOn(root.backdrop) : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            font.weight: group.isLast ? Theme.fontWeightDemiBold : Font.Normal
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
                    id: separatorText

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
