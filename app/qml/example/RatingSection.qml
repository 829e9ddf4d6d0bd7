import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "ratingSection"
    title: "Rating 评分组件"
    leadingDivider: true

    ColumnLayout {
        spacing: Theme.spacingLarge
        Layout.fillWidth: true

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            Row {
                spacing: Theme.spacingMedium

                GalleryText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "评分:"
                }

                TYRating {
                    objectName: "editableRating"
                    anchors.verticalCenter: parent.verticalCenter
                    value: 3.5
                    onRatingChanged: function(newValue) {
                        ratingText.text = newValue.toFixed(1) + " 分"
                    }
                }

                GalleryText {
                    id: ratingText

                    objectName: "ratingText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "3.5 分"
                    color: Theme.textMuted
                }
            }
        }

        Column {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: "商品评价 (只读):"
            }

            Row {
                spacing: Theme.spacingMedium

                TYRating {
                    objectName: "readOnlyRating"
                    anchors.verticalCenter: parent.verticalCenter
                    value: 4.5
                    readOnly: true
                }

                GalleryCaption {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "4.5 分 (128 评价)"
                }
            }
        }

        Row {
            spacing: Theme.spacingLarge

            Repeater {
                model: [
                    { caption: "小号", size: TYRating.Size.Small },
                    { caption: "中号", size: TYRating.Size.Medium },
                    { caption: "大号", size: TYRating.Size.Large }
                ]

                delegate: Column {
                    id: cell

                    required property var modelData

                    spacing: Theme.spacingSmall

                    GalleryCaption {
                        text: cell.modelData.caption
                    }

                    TYRating {
                        value: 4
                        ratingSize: cell.modelData.size
                    }
                }
            }
        }
    }
}
