pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "listViewSection"
    title: "ListView 列表视图"
    leadingDivider: true

    GalleryFrame {
        height: 300
        Layout.fillWidth: true

        TYListView {
            objectName: "sampleList"
            anchors.fill: parent
            anchors.margins: Theme.spacingSmall

            model: ListModel {
                ListElement { icon: "\ue80f"; title: "主页"; subtitle: "应用程序主页"; trailing: "" }
                ListElement { icon: "\ue713"; title: "设置"; subtitle: "配置应用程序选项"; trailing: "" }
                ListElement { icon: "\ue946"; title: "关于"; subtitle: "查看版本信息和帮助"; trailing: "" }
                ListElement { icon: "\ue8f1"; title: "用户资料"; subtitle: "管理个人信息"; trailing: "编辑" }
                ListElement { icon: "\ue7ee"; title: "通知"; subtitle: "消息和提醒设置"; trailing: "3" }
                ListElement { icon: "\ue72e"; title: "安全与隐私"; subtitle: "保护您的数据安全"; trailing: "" }
                ListElement { icon: "\ue897"; title: "帮助与反馈"; subtitle: "获取帮助或提交反馈"; trailing: "" }
            }

            delegate: TYListItem {
                id: row

                required property int index
                required property var model

                objectName: "listRow_" + model.title
                width: ListView.view.width
                iconSource: model.icon
                iconColor: Theme.primary
                text: model.title
                subtitle: model.subtitle
                trailing: model.trailing
                showChevron: true
                showSeparator: index < 6
                onClicked: section.toast.show("点击: " + row.model.title, TYToast.Type.Info)
            }
        }
    }
}
