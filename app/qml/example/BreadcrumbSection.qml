import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "breadcrumbSection"
    title: "Breadcrumb 面包屑导航"
    leadingDivider: true

    ColumnLayout {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        GalleryText {
            text: "基础面包屑（带图标）:"
        }

        TYBreadcrumb {
            objectName: "iconBreadcrumb"
            items: [{ icon: FluentIconGlyph.homeGlyph, text: "首页" }, { text: "文档" }, { text: "组件" }, { text: "面包屑" }]
            onItemClicked: function(index, text) {
                section.toast.show("点击: " + text + " (索引: " + index + ")", TYToast.Type.Info)
            }
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        GalleryText {
            text: "简单文本面包屑:"
        }

        TYBreadcrumb {
            objectName: "textBreadcrumb"
            items: ["项目", "源代码", "组件", "TYBreadcrumb.qml"]
            onItemClicked: function(index, text) {
                section.toast.show("返回: " + text, TYToast.Type.Info)
            }
        }
    }

    ColumnLayout {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        GalleryText {
            text: "自定义分隔符:"
        }

        TYBreadcrumb {
            objectName: "pathBreadcrumb"
            items: ["C:", "Users", "Documents", "Projects"]
            separator: "\\"
            showSeparatorIcon: false
            onItemClicked: function(index, text) {
                section.toast.show("打开: " + text, TYToast.Type.Info)
            }
        }
    }
}
