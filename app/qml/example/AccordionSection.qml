import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "accordionSection"
    title: "Accordion 折叠面板"
    leadingDivider: true

    Column {
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        TYAccordion {
            objectName: "basicAccordion"
            width: parent.width
            title: "基本信息"
            iconSource: FluentIconGlyph.infoGlyph
            expanded: true

            Column {
                width: parent.width
                spacing: Theme.spacingMedium

                Repeater {
                    model: [{ label: "姓名:", hint: "请输入姓名" }, { label: "邮箱:", hint: "请输入邮箱" }]

                    delegate: Row {
                        id: formRow

                        required property var modelData

                        width: parent.width
                        spacing: Theme.spacingMedium

                        GalleryText {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 80
                            text: formRow.modelData.label
                            color: Theme.textMuted
                        }

                        TYTextField {
                            width: formRow.width - 80 - formRow.spacing
                            placeholderText: formRow.modelData.hint
                        }
                    }
                }
            }
        }

        TYAccordion {
            objectName: "advancedAccordion"
            width: parent.width
            title: "高级设置"
            iconSource: FluentIconGlyph.settingsGlyph

            Column {
                width: parent.width
                spacing: Theme.spacingMedium

                Row {
                    width: parent.width
                    spacing: Theme.spacingMedium

                    GalleryText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - autoSaveSwitch.width - parent.spacing
                        text: "自动保存:"
                    }

                    TYSwitch {
                        id: autoSaveSwitch

                        objectName: "autoSaveSwitch"
                        checked: true
                    }
                }

                Row {
                    width: parent.width
                    spacing: Theme.spacingMedium

                    GalleryText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - notificationSwitch.width - parent.spacing
                        text: "通知提醒:"
                    }

                    TYSwitch {
                        id: notificationSwitch

                        objectName: "notificationSwitch"
                    }
                }

                TYDivider {
                    width: parent.width
                }

                Column {
                    width: parent.width
                    spacing: Theme.spacingSmall

                    GalleryText {
                        text: "音量调节:"
                    }

                    TYSlider {
                        objectName: "accordionSlider"
                        width: parent.width
                        value: 0.7
                    }
                }
            }
        }

        TYAccordion {
            objectName: "aboutAccordion"
            width: parent.width
            title: "关于"
            iconSource: FluentIconGlyph.infoGlyph

            Column {
                width: parent.width
                spacing: Theme.spacingSmall

                GalleryText {
                    text: "Tessaly v1.0.0"
                    font.weight: Theme.fontWeightDemiBold
                }

                GalleryCaption {
                    width: parent.width
                    text: "现代化的远程控制应用"
                    wrapMode: Text.WordWrap
                }

                GalleryCaption {
                    text: "由 Tessaly 团队设计与开发"
                }
            }
        }
    }
}
