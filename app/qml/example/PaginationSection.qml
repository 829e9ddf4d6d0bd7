import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "paginationSection"
    title: "Pagination 分页组件"
    leadingDivider: true

    ColumnLayout {
        spacing: Theme.spacingLarge
        Layout.fillWidth: true

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "基础分页:"
            }

            TYPagination {
                objectName: "basicPagination"
                total: 100
                current: 1
                pageSize: 10
                showSizeChanger: false
                onPageChanged: function(page) {
                    section.toast.show("切换到第 " + page + " 页", TYToast.Type.Info)
                }
            }
        }

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "完整功能 (可切换每页条数):"
            }

            TYPagination {
                id: fullPagination

                objectName: "fullPagination"
                total: 500
                current: 5
                pageSize: 20
                showSizeChanger: true
                pageSizeOptions: [10, 20, 50, 100]
                onPageChanged: function(page) {
                    section.toast.show("第 " + page + " 页", TYToast.Type.Info)
                }
                onPageSizeChanged: section.toast.show("每页 " + fullPagination.pageSize + " 条", TYToast.Type.Info)
            }
        }
    }
}
