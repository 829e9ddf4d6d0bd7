import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "switchSection"
    title: "开关与滑块 (Switch & Slider)"

    GallerySubHeading {
        text: "Switch 开关"
    }

    RowLayout {
        spacing: Theme.spacingXLarge

        TYSwitch {
            text: "默认开关"
        }

        TYSwitch {
            text: "已开启"
            checked: true
        }

        TYSwitch {
            text: "禁用"
            enabled: false
        }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "Slider 滑块"
    }

    ColumnLayout {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        RowLayout {
            spacing: Theme.spacingMedium
            Layout.fillWidth: true

            GalleryText {
                text: "音量:"
            }

            TYSlider {
                id: volumeSlider

                objectName: "volumeSlider"
                from: 0
                to: 100
                value: 50
                showValue: true
                decimals: 0
                Layout.fillWidth: true
            }

            GalleryText {
                objectName: "volumeReadout"
                text: Math.round(volumeSlider.value) + "%"
                color: Theme.textMuted
                Layout.preferredWidth: 40
            }
        }

        TYSlider {
            objectName: "disabledSlider"
            enabled: false
            value: 0.3
            Layout.fillWidth: true
        }
    }
}
