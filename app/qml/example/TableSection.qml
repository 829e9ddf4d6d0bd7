import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "tableSection"
    title: "Table 表格"
    leadingDivider: true

    TYTable {
        objectName: "sampleTable"
        height: 300
        showHeader: true
        showBorder: true
        alternatingRowColors: true
        columns: [
            { title: "姓名", role: "name", width: 120 },
            { title: "职位", role: "position" },
            { title: "部门", role: "department" },
            { title: "状态", role: "status", width: 80 }
        ]
        Layout.fillWidth: true
        Layout.preferredHeight: 300
        onRowClicked: function(row, rowData) {
            section.toast.show("选中: " + rowData.name + " - " + rowData.position, TYToast.Type.Info)
        }

        model: ListModel {
            ListElement { name: "张伟"; position: "前端工程师"; department: "技术部"; status: "在线" }
            ListElement { name: "李娜"; position: "后端工程师"; department: "技术部"; status: "离线" }
            ListElement { name: "王芳"; position: "UI设计师"; department: "设计部"; status: "在线" }
            ListElement { name: "刘洋"; position: "产品经理"; department: "产品部"; status: "忙碌" }
            ListElement { name: "陈静"; position: "测试工程师"; department: "技术部"; status: "在线" }
            ListElement { name: "杨帆"; position: "运维工程师"; department: "技术部"; status: "离线" }
            ListElement { name: "赵敏"; position: "交互设计师"; department: "设计部"; status: "在线" }
            ListElement { name: "周杰"; position: "架构师"; department: "技术部"; status: "忙碌" }
        }
    }
}
