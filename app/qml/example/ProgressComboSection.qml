import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "progressSection"
    title: "进度条与下拉框 (Progress & ComboBox)"

    GallerySubHeading {
        text: "ProgressBar 进度条"
    }

    ColumnLayout {
        spacing: Theme.spacingMedium
        Layout.fillWidth: true

        RowLayout {
            spacing: Theme.spacingMedium

            GalleryText {
                text: "下载进度:"
            }

            TYProgressBar {
                objectName: "progressBar"
                value: progressTimer.progress
                Layout.fillWidth: true

                // Advances the bar without end: the value is accumulated tick by tick and wraps
                // to 0 once it passes 1.
                Timer {
                    id: progressTimer

                    property real progress: 0

                    objectName: "progressTimer"
                    interval: 50
                    repeat: true
                    running: true
                    onTriggered: {
                        progress += 0.005
                        if (progress > 1)
                            progress = 0
                    }
                }
            }

            GalleryText {
                objectName: "progressText"
                text: Math.round(progressTimer.progress * 100) + "%"
                color: Theme.textMuted
                Layout.preferredWidth: 40
            }
        }

        RowLayout {
            spacing: Theme.spacingMedium

            GalleryText {
                text: "加载中:"
            }

            TYProgressBar {
                indeterminate: true
                Layout.fillWidth: true
            }
        }
    }

    TYDivider {
        Layout.fillWidth: true
    }

    GallerySubHeading {
        text: "ComboBox 下拉框"
    }

    RowLayout {
        spacing: Theme.spacingXLarge

        ColumnLayout {
            spacing: Theme.spacingSmall

            GalleryCaption {
                text: "选择语言"
            }

            TYComboBox {
                objectName: "languageCombo"
                model: ["简体中文", "English", "日本語", "한국어"]
            }
        }

        ColumnLayout {
            spacing: Theme.spacingSmall

            GalleryCaption {
                text: "选择分辨率"
            }

            TYComboBox {
                objectName: "resolutionCombo"
                model: ["1920x1080", "2560x1440", "3840x2160"]
                currentIndex: 1
            }
        }
    }
}
