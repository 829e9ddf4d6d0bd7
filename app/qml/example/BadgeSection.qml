import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// Badges on icon tiles (the badge's top-right corner on the slot's) and badges on their own.
GallerySection {
    objectName: "badgeSection"
    title: "徽章 (Badge)"

    RowLayout {
        spacing: Theme.spacingXLarge

        Repeater {
            model: [
                { glyph: FluentIconGlyph.mailGlyph, count: 5, dot: false, type: TYBadge.Type.Error },
                { glyph: FluentIconGlyph.chatBubblesGlyph, count: 128, dot: false, type: TYBadge.Type.Primary },
                { glyph: FluentIconGlyph.settingsGlyph, count: -1, dot: true, type: TYBadge.Type.Success }
            ]

            delegate: Item {
                id: slot

                required property var modelData
                required property int index

                objectName: "badgeSlot" + (index + 1)
                implicitWidth: 60
                implicitHeight: 40

                Rectangle {
                    anchors.centerIn: parent
                    width: 40
                    height: 40
                    radius: Theme.radiusMedium
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.border

                    GalleryGlyph {
                        anchors.centerIn: parent
                        text: slot.modelData.glyph
                        font.pixelSize: 20
                    }
                }

                TYBadge {
                    objectName: "badge"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    count: slot.modelData.count
                    dot: slot.modelData.dot
                    badgeType: slot.modelData.type
                }
            }
        }

        TYBadge {
            text: "New"
            badgeType: TYBadge.Type.Success
        }

        TYBadge {
            text: "Beta"
            badgeType: TYBadge.Type.Warning
        }

        TYBadge {
            text: "Error"
            badgeType: TYBadge.Type.Error
        }
    }
}
