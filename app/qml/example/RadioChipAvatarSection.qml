import QtQuick
import Tessaly 1.0
import QtQuick.Controls.Basic
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "radioSection"
    title: "单选、标签与头像 (Radio, Chip & Avatar)"

    GallerySubHeading {
        text: "RadioButton 单选按钮"
    }

    ColumnLayout {
        spacing: Theme.spacingMedium

        ButtonGroup {
            id: radioGroup
        }

        TYRadioButton {
            objectName: "radio1"
            text: "选项 1"
            checked: true
            ButtonGroup.group: radioGroup
        }

        TYRadioButton {
            objectName: "radio2"
            text: "选项 2"
            ButtonGroup.group: radioGroup
        }

        TYRadioButton {
            objectName: "radio3"
            text: "选项 3"
            ButtonGroup.group: radioGroup
        }

        TYRadioButton {
            objectName: "radioDisabled"
            text: "禁用选项"
            enabled: false
        }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "Chip 标签"
    }

    Flow {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        TYChip { text: "默认"; backdrop: Theme.surface }
        TYChip { text: "主要"; chipType: TYChip.Type.Primary; backdrop: Theme.surface }
        TYChip { text: "成功"; chipType: TYChip.Type.Success; iconText: FluentIconGlyph.checkMarkGlyph; backdrop: Theme.surface }
        TYChip { text: "警告"; chipType: TYChip.Type.Warning; iconText: FluentIconGlyph.warningGlyph; backdrop: Theme.surface }
        TYChip { text: "错误"; chipType: TYChip.Type.Error; iconText: FluentIconGlyph.errorGlyph; backdrop: Theme.surface }
        TYChip { text: "信息"; chipType: TYChip.Type.Info; iconText: FluentIconGlyph.infoGlyph; backdrop: Theme.surface }

        TYChip {
            objectName: "closableChip"
            text: "可关闭"
            chipType: TYChip.Type.Primary
            closable: true
            backdrop: Theme.surface
            onCloseClicked: section.toast.show("标签已关闭", TYToast.Type.Info)
        }

        TYChip { text: "轮廓"; chipType: TYChip.Type.Primary; outlined: true; backdrop: Theme.surface }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "Avatar 头像"
    }

    Row {
        spacing: Theme.spacingLarge

        Repeater {
            model: [
                { name: "Alice Brown", size: TYAvatar.Size.Small, role: "primary", badge: false, caption: "Small" },
                { name: "Chris Dale", size: TYAvatar.Size.Medium, role: "success", badge: false, caption: "Medium" },
                { name: "Emma Fox", size: TYAvatar.Size.Large, role: "warning", badge: true, caption: "Large (在线)" },
                { name: "Grace Hill", size: TYAvatar.Size.XLarge, role: "error", badge: false, caption: "XLarge" }
            ]

            delegate: ColumnLayout {
                id: cell

                required property var modelData

                spacing: Theme.spacingSmall

                TYAvatar {
                    objectName: "avatar_" + cell.modelData.caption
                    name: cell.modelData.name
                    avatarSize: cell.modelData.size
                    backgroundColor: Theme[cell.modelData.role]
                    showBadge: cell.modelData.badge
                    Layout.alignment: Qt.AlignHCenter
                }

                GalleryCaption {
                    text: cell.modelData.caption
                    Layout.alignment: Qt.AlignHCenter
                }
            }
        }
    }
}
