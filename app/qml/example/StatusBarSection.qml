import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "statusBarSection"
    title: "StatusBar 状态栏"
    leadingDivider: true

    Column {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        GalleryText {
            text: "基础状态栏:"
        }

        TYStatusBar {
            width: parent.width

            GalleryText {
                text: "就绪"
                font.pixelSize: Theme.fontSizeSmall
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
            }

            GalleryCaption {
                text: "第 1 行，第 1 列"
                verticalAlignment: Text.AlignVCenter
            }
        }

        GalleryText {
            text: "带左侧文本:"
        }

        TYStatusBar {
            width: parent.width

            GalleryText {
                text: "已连接"
                font.pixelSize: Theme.fontSizeSmall
                verticalAlignment: Text.AlignVCenter
            }

            GalleryText {
                text: "正在同步..."
                font.pixelSize: Theme.fontSizeSmall
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
            }

            GalleryCaption {
                text: "10:30 AM"
                verticalAlignment: Text.AlignVCenter
            }
        }

        GalleryText {
            text: "自定义内容:"
        }

        TYStatusBar {
            width: parent.width

            GalleryText {
                text: "Tessaly"
                font.pixelSize: Theme.fontSizeSmall
                verticalAlignment: Text.AlignVCenter
            }

            Row {
                spacing: Theme.spacingMedium

                Repeater {
                    model: [
                        { glyph: FluentIconGlyph.wifiGlyph, tip: "网络连接" },
                        { glyph: FluentIconGlyph.volumeGlyph, tip: "音量" },
                        { glyph: FluentIconGlyph.batteryUnknownGlyph, tip: "电量 85%" }
                    ]

                    delegate: Row {
                        id: cell

                        required property var modelData
                        required property int index

                        spacing: Theme.spacingMedium

                        TYSeparator {
                            visible: cell.index > 0
                            anchors.verticalCenter: parent.verticalCenter
                            orientation: TYSeparator.Orientation.Vertical
                            height: Theme.buttonHeightSmall
                        }

                        TYIconButton {
                            id: statusButton

                            objectName: "statusButton_" + cell.modelData.tip
                            iconSource: cell.modelData.glyph
                            buttonSize: TYIconButton.Size.Small
                            buttonStyle: TYIconButton.Style.Transparent

                            TYToolTip {
                                objectName: "statusTip"
                                text: cell.modelData.tip
                                visible: statusButton.hovered
                            }
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
            }

            GalleryCaption {
                text: "v1.0.0"
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
