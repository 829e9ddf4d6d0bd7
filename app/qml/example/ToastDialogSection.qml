import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast
    required property TYDialog dialog

    objectName: "toastSection"
    title: "提示与对话框 (Toast & Dialog)"

    GallerySubHeading {
        text: "Toast 消息提示"
    }

    RowLayout {
        spacing: Theme.spacingMedium

        TYButton {
            text: "Success"
            buttonType: TYButton.Type.Success
            onClicked: section.toast.show("操作成功完成！", TYToast.Type.Success)
        }

        TYButton {
            text: "Error"
            buttonType: TYButton.Type.Danger
            onClicked: section.toast.show("发生错误，请重试", TYToast.Type.Error)
        }

        TYButton {
            text: "Warning"
            buttonType: TYButton.Type.Secondary
            iconText: FluentIconGlyph.warningGlyph
            onClicked: section.toast.show("这是一个警告消息", TYToast.Type.Warning)
        }

        TYButton {
            text: "Info"
            buttonType: TYButton.Type.Primary
            onClicked: section.toast.show("这是一条普通信息", TYToast.Type.Info)
        }
    }

    Rectangle {
        height: 1
        color: Theme.border
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "Dialog 对话框"
    }

    TYButton {
        objectName: "openDialogButton"
        text: "打开对话框"
        iconText: FluentIconGlyph.openPaneGlyph
        onClicked: section.dialog.show()
    }
}
