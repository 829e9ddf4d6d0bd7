import QtQuick
import Tessaly 1.0
import QtQuick.Controls.Basic
import QtQuick.Layouts

GallerySection {
    objectName: "scrollBarSection"
    title: "ScrollBar 滚动条"
    leadingDivider: true

    GalleryFrame {
        height: 200
        Layout.fillWidth: true

        ListView {
            objectName: "scrollList"
            anchors.fill: parent
            anchors.margins: Theme.spacingSmall
            clip: true
            spacing: Theme.spacingSmall
            model: 20
            ScrollBar.vertical: TYScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                required property int index

                width: ListView.view.width
                height: 40
                radius: Theme.radiusSmall
                color: index % 2 === 0 ? Theme.surfaceVariant : Theme.surface

                GalleryText {
                    anchors.centerIn: parent
                    text: "列表项 " + (parent.index + 1)
                }
            }
        }
    }
}
