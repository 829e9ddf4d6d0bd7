import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// The search boxes keep their fixed widths whatever the window's width.
GallerySection {
    id: section

    required property TYToast toast

    objectName: "searchBoxSection"
    title: "SearchBox 搜索框"

    Column {
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        GalleryText {
            text: "基础搜索框:"
        }

        TYSearchBox {
            objectName: "basicSearch"
            width: 400
            placeholderText: "搜索..."
            onSearchRequested: function(query) {
                section.toast.show("搜索: " + query, TYToast.Type.Info)
            }
        }
    }

    Column {
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        GalleryText {
            text: "不同宽度:"
        }

        Row {
            spacing: Theme.spacingMedium

            Repeater {
                model: [{ width: 200, hint: "小号..." }, { width: 300, hint: "中号..." }, { width: 500, hint: "大号..." }]

                delegate: TYSearchBox {
                    required property var modelData

                    width: modelData.width
                    placeholderText: modelData.hint
                    onSearchRequested: function(query) {
                        section.toast.show("搜索: " + query, TYToast.Type.Info)
                    }
                }
            }
        }
    }

    Column {
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        GalleryText {
            text: "清除按钮（输入内容后显示）:"
        }

        TYSearchBox {
            objectName: "clearSearch"
            width: 400
            placeholderText: "输入文本查看清除按钮..."
            text: "示例文本"
            onCleared: section.toast.show("已清除搜索", TYToast.Type.Info)
        }
    }
}
