import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "dateTimeSection"
    title: "DateTimePicker 日期时间选择器"
    leadingDivider: true

    ColumnLayout {
        spacing: Theme.spacingLarge
        Layout.fillWidth: true

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "日期选择器:"
            }

            TYDateTimePicker {
                objectName: "datePicker"
                width: 280
                showTime: false
                onDateChanged: function(newDate) {
                    section.toast.show("选择日期: " + Qt.formatDate(newDate, "yyyy-MM-dd"), TYToast.Type.Info)
                }
            }
        }

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "日期时间选择器:"
            }

            TYDateTimePicker {
                objectName: "dateTimePicker"
                width: 280
                showTime: true
                onDateChanged: function(newDate) {
                    section.toast.show("选择: " + Qt.formatDateTime(newDate, "yyyy-MM-dd HH:mm"), TYToast.Type.Info)
                }
            }
        }
    }
}
