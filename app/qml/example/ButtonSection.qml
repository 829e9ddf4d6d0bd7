import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "buttonSection"
    title: "按钮 (Buttons)"

    RowLayout {
        spacing: Theme.spacingMedium

        TYButton {
            text: "Primary"
            onClicked: section.toast.show("Primary 按钮被点击", TYToast.Type.Info)
        }

        TYButton {
            text: "带图标"
            iconText: FluentIconGlyph.checkMarkGlyph
            onClicked: section.toast.show("操作成功", TYToast.Type.Success)
        }

        TYButton {
            objectName: "loadingButton"
            text: "加载中..."
            loading: true
        }

        TYButton {
            text: "禁用"
            enabled: false
        }
    }

    RowLayout {
        spacing: Theme.spacingMedium

        TYButton {
            text: "Secondary"
            buttonType: TYButton.Type.Secondary
            onClicked: section.toast.show("Secondary 按钮", TYToast.Type.Info)
        }

        TYButton {
            text: "Success"
            buttonType: TYButton.Type.Success
            iconText: FluentIconGlyph.acceptGlyph
            onClicked: section.toast.show("成功操作", TYToast.Type.Success)
        }

        TYButton {
            text: "Danger"
            buttonType: TYButton.Type.Danger
            iconText: FluentIconGlyph.deleteGlyph
            onClicked: section.toast.show("危险操作", TYToast.Type.Error)
        }

        TYButton {
            text: "Ghost"
            buttonType: TYButton.Type.Ghost
            onClicked: section.toast.show("Ghost 按钮", TYToast.Type.Info)
        }
    }
}
