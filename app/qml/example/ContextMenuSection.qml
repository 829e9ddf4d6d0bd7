import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "contextMenuSection"
    title: "ContextMenu 右键菜单"
    leadingDivider: true

    Rectangle {
        id: area

        objectName: "contextMenuArea"
        height: 200
        color: Theme.surfaceVariant
        radius: Theme.radiusMedium
        Layout.fillWidth: true

        Column {
            anchors.centerIn: parent
            spacing: Theme.spacingSmall

            GalleryGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                text: FluentIconGlyph.touchPointerGlyph
                color: Theme.primary
                font.pixelSize: 48
            }

            GalleryText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "在此区域右键点击"
            }

            GalleryCaption {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "尝试右键菜单功能"
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: function(mouse) {
                contextMenu2.x = mouse.x
                contextMenu2.y = mouse.y
                contextMenu2.open()
            }
        }

        TYContextMenu {
            id: contextMenu2

            objectName: "contextMenu2"
            menuItems: [copyItem, pasteItem, separator1, deleteItem, separator2, propertiesItem]

            TYMenuItem {
                id: copyItem

                text: "复制"
                onTriggered: section.toast.show("复制", TYToast.Type.Info)
            }

            TYMenuItem {
                id: pasteItem

                text: "粘贴"
                onTriggered: section.toast.show("粘贴", TYToast.Type.Info)
            }

            TYMenuSeparator {
                id: separator1
            }

            TYMenuItem {
                id: deleteItem

                text: "删除"
                onTriggered: section.toast.show("删除", TYToast.Type.Warning)
            }

            TYMenuSeparator {
                id: separator2
            }

            TYMenuItem {
                id: propertiesItem

                text: "属性"
                onTriggered: section.toast.show("属性", TYToast.Type.Info)
            }
        }
    }
}
