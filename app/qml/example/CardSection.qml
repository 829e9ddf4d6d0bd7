import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// The one section without a card of its own: three sample cards side by side.
ColumnLayout {
    id: section

    required property TYToast toast

    objectName: "cardSection"
    spacing: Theme.spacingLarge
    Layout.fillWidth: true

    Text {
        objectName: "sectionTitle"
        text: "卡片 (Cards)"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeHeading
        font.weight: Font.Bold
        Layout.fillWidth: true
    }

    GridLayout {
        columns: 3
        rowSpacing: Theme.spacingLarge
        columnSpacing: Theme.spacingLarge
        Layout.fillWidth: true

        Repeater {
            model: [
                { glyph: FluentIconGlyph.cloudGlyph, role: "accent", caption: "普通卡片", elevation: 1, hoverable: false, clickable: false },
                { glyph: FluentIconGlyph.heartGlyph, role: "error", caption: "可悬停卡片", elevation: 2, hoverable: true, clickable: false },
                { glyph: FluentIconGlyph.clickGlyph, role: "success", caption: "可点击卡片", elevation: 3, hoverable: true, clickable: true }
            ]

            delegate: TYCard {
                id: card

                required property var modelData
                required property int index

                objectName: "sampleCard" + (index + 1)
                elevation: modelData.elevation
                hoverable: modelData.hoverable
                clickable: modelData.clickable
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: 150
                onClicked: {
                    if (modelData.clickable)
                        section.toast.show("卡片被点击了", TYToast.Type.Info)
                }

                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: Theme.spacingSmall

                    GalleryGlyph {
                        text: card.modelData.glyph
                        color: Theme[card.modelData.role]
                        font.pixelSize: 32
                        Layout.alignment: Qt.AlignHCenter
                    }

                    GalleryText {
                        text: card.modelData.caption
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }
        }
    }
}
