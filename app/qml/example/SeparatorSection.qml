pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "separatorSection"
    title: "Separator 分隔线"
    leadingDivider: true

    Row {
        height: 100
        spacing: 0

        Repeater {
            model: ["左侧内容", "中间内容", "右侧内容"]

            delegate: Row {
                id: separatorRow

                required property string modelData
                required property int index

                height: 100

                TYSeparator {
                    visible: parent.index > 0
                    orientation: TYSeparator.Orientation.Vertical
                    height: parent.height
                }

                Rectangle {
                    width: 150
                    height: parent.height
                    radius: Theme.radiusSmall
                    color: Theme.surfaceVariant

                    GalleryText {
                        anchors.centerIn: parent
                        text: separatorRow.modelData
                    }
                }
            }
        }
    }

    GalleryText {
        text: "水平分隔线（使用 TYDivider）:"
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GalleryCaption {
        text: "TYSeparator 也支持水平方向"
    }

    TYSeparator {
        orientation: TYSeparator.Orientation.Horizontal
        Layout.fillWidth: true
    }
}
