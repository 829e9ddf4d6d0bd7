import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "toggleSection"
    title: "ToggleButtonGroup 切换按钮组"
    leadingDivider: true

    ColumnLayout {
        spacing: Theme.spacingLarge
        Layout.fillWidth: true

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "视图切换:"
            }

            TYToggleButtonGroup {
                objectName: "viewToggle"
                options: [
                    { text: "列表", icon: FluentIconGlyph.viewGlyph },
                    { text: "网格", icon: FluentIconGlyph.gridViewGlyph },
                    { text: "详情", icon: FluentIconGlyph.documentGlyph }
                ]
                onValueChanged: function(value) {
                    section.toast.show("切换到: " + value, TYToast.Type.Info)
                }
            }
        }

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "排序方式:"
            }

            TYToggleButtonGroup {
                objectName: "sortToggle"
                options: ["名称", "日期", "大小", "类型"]
                currentIndex: 0
                onValueChanged: function(value) {
                    section.toast.show("排序: " + value, TYToast.Type.Info)
                }
            }
        }

        Row {
            spacing: Theme.spacingLarge

            Repeater {
                model: [
                    { caption: "小号", size: TYToggleButtonGroup.Size.Small },
                    { caption: "中号", size: TYToggleButtonGroup.Size.Medium },
                    { caption: "大号", size: TYToggleButtonGroup.Size.Large }
                ]

                delegate: Column {
                    id: cell

                    required property var modelData

                    spacing: Theme.spacingSmall

                    GalleryCaption {
                        text: cell.modelData.caption
                    }

                    TYToggleButtonGroup {
                        options: ["选项1", "选项2", "选项3"]
                        buttonSize: cell.modelData.size
                    }
                }
            }
        }
    }
}
