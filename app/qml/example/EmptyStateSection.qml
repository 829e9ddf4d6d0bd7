pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "emptyStateSection"
    title: "EmptyState 空状态"
    leadingDivider: true

    RowLayout {
        spacing: Theme.spacingLarge
        Layout.fillWidth: true

        Repeater {
            model: [
                { glyph: FluentIconGlyph.folderGlyph, title: "暂无文件", description: "这个文件夹是空的，点击下方按钮添加文件", action: "添加文件" },
                { glyph: FluentIconGlyph.searchGlyph, title: "无搜索结果", description: "找不到匹配的项目，请尝试其他搜索词", action: "清除搜索" }
            ]

            delegate: GalleryFrame {
                id: frame

                required property var modelData

                Layout.preferredWidth: 300
                Layout.preferredHeight: 350

                TYEmptyState {
                    objectName: "emptyState_" + frame.modelData.title
                    anchors.fill: parent
                    iconSource: frame.modelData.glyph
                    iconColor: Theme.textMuted
                    title: frame.modelData.title
                    description: frame.modelData.description
                    actionText: frame.modelData.action
                    onActionClicked: section.toast.show(frame.modelData.action, TYToast.Type.Info)
                }
            }
        }
    }
}
