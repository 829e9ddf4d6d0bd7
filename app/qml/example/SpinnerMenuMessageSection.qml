import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast
    required property TYMessageBox messageBox
    // True from the question demo's show() until that box closes: only then does "是" toast.
    property bool questionShowing: false

    function showBox(title, message, detail, type, buttons, question) {
        questionShowing = question
        messageBox.title = title
        messageBox.message = message
        messageBox.detailMessage = detail
        messageBox.messageType = type
        messageBox.buttons = buttons
        messageBox.show()
    }

    objectName: "spinnerSection"
    title: "加载、菜单与消息框 (Spinner, Menu & MessageBox)"

    Connections {
        target: section.messageBox
        enabled: section.questionShowing

        function onAccepted() {
            section.toast.show("已确认删除", TYToast.Type.Success)
        }

        function onClosed() {
            section.questionShowing = false
        }
    }

    GallerySubHeading {
        text: "Spinner 加载动画"
    }

    Row {
        spacing: Theme.spacingXLarge

        Repeater {
            model: [
                { size: 24, role: "primary", caption: "主色" },
                { size: 32, role: "success", caption: "成功色" },
                { size: 40, role: "warning", caption: "警告色" }
            ]

            delegate: ColumnLayout {
                id: cell

                required property var modelData

                spacing: Theme.spacingSmall

                TYSpinner {
                    size: cell.modelData.size
                    spinnerColor: Theme[cell.modelData.role]
                    Layout.alignment: Qt.AlignHCenter
                }

                GalleryCaption {
                    text: cell.modelData.caption
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "Menu 菜单"
    }

    TYButton {
        id: menuButton

        objectName: "menuButton"
        text: "打开菜单"
        iconText: FluentIconGlyph.moreGlyph
        buttonType: TYButton.Type.Secondary
        onClicked: contextMenu.open()

        TYMenu {
            id: contextMenu

            objectName: "dropDownMenu"
            x: 0
            y: menuButton.height

            TYMenuItem {
                text: "新建"
                onTriggered: section.toast.show("点击了新建", TYToast.Type.Info)
            }

            TYMenuItem {
                text: "打开"
                onTriggered: section.toast.show("点击了打开", TYToast.Type.Info)
            }

            TYMenuSeparator {}

            TYMenuItem {
                text: "保存"
                checkable: true
                checked: true
            }

            TYMenuItem {
                text: "另存为"
                checkable: true
            }

            TYMenuSeparator {}

            TYMenuItem {
                text: "退出"
                onTriggered: section.toast.show("点击了退出", TYToast.Type.Warning)
            }
        }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "MessageBox 消息框"
    }

    Row {
        spacing: Theme.spacingMedium

        TYButton {
            objectName: "infoBoxButton"
            text: "信息"
            onClicked: section.showBox("信息", "这是一条信息消息", "", TYMessageBox.Type.Information,
                                       TYMessageBox.Buttons.Ok, false)
        }

        TYButton {
            objectName: "warningBoxButton"
            text: "警告"
            buttonType: TYButton.Type.Secondary
            onClicked: section.showBox("警告", "这是一条警告消息", "请注意检查相关设置", TYMessageBox.Type.Warning,
                                       TYMessageBox.Buttons.OkCancel, false)
        }

        TYButton {
            objectName: "errorBoxButton"
            text: "错误"
            buttonType: TYButton.Type.Danger
            onClicked: section.showBox("错误", "操作失败", "", TYMessageBox.Type.Error, TYMessageBox.Buttons.Ok, false)
        }

        TYButton {
            objectName: "questionBoxButton"
            text: "询问"
            buttonType: TYButton.Type.Secondary
            onClicked: section.showBox("确认操作", "确定要删除这些文件吗？", "", TYMessageBox.Type.Question,
                                       TYMessageBox.Buttons.YesNo, true)
        }

        TYButton {
            objectName: "successBoxButton"
            text: "成功"
            buttonType: TYButton.Type.Success
            onClicked: section.showBox("操作成功", "所有文件已成功上传", "", TYMessageBox.Type.Success,
                                       TYMessageBox.Buttons.Ok, false)
        }
    }
}
