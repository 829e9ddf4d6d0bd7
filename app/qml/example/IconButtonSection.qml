pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYToast toast

    objectName: "iconButtonSection"
    title: "IconButton 图标按钮"
    leadingDivider: true

    Row {
        spacing: Theme.spacingLarge

        Repeater {
            model: [
                { caption: "Standard", glyph: FluentIconGlyph.heartGlyph, style: TYIconButton.Style.Standard, onPrimary: false, type: TYToast.Type.Info },
                { caption: "Subtle", glyph: FluentIconGlyph.favoriteStarGlyph, style: TYIconButton.Style.Subtle, onPrimary: false, type: TYToast.Type.Info },
                { caption: "Accent", glyph: FluentIconGlyph.likeGlyph, style: TYIconButton.Style.Accent, onPrimary: true, type: TYToast.Type.Success },
                { caption: "Transparent", glyph: FluentIconGlyph.moreGlyph, style: TYIconButton.Style.Transparent, onPrimary: false, type: TYToast.Type.Info }
            ]

            delegate: Column {
                id: cell

                required property var modelData

                spacing: Theme.spacingSmall

                GalleryCaption {
                    text: cell.modelData.caption
                }

                TYIconButton {
                    objectName: "styleButton_" + cell.modelData.caption
                    iconSource: cell.modelData.glyph
                    buttonStyle: cell.modelData.style
                    iconColor: cell.modelData.onPrimary ? Theme.textOnPrimary : Theme.text
                    onClicked: section.toast.show(cell.modelData.caption + " 样式", cell.modelData.type)
                }
            }
        }
    }

    Row {
        objectName: "sizeRow"
        spacing: Theme.spacingMedium

        GalleryText {
            anchors.verticalCenter: parent.verticalCenter
            text: "尺寸: "
        }

        TYIconButton {
            iconSource: FluentIconGlyph.addGlyph
            buttonSize: TYIconButton.Size.Small
            buttonStyle: TYIconButton.Style.Accent
            iconColor: Theme.textOnPrimary
        }

        TYIconButton {
            iconSource: FluentIconGlyph.addGlyph
            buttonSize: TYIconButton.Size.Medium
            buttonStyle: TYIconButton.Style.Accent
            iconColor: Theme.textOnPrimary
        }

        TYIconButton {
            iconSource: FluentIconGlyph.addGlyph
            buttonSize: TYIconButton.Size.Large
            buttonStyle: TYIconButton.Style.Accent
            iconColor: Theme.textOnPrimary
        }
    }

    Row {
        spacing: Theme.spacingMedium

        GalleryText {
            anchors.verticalCenter: parent.verticalCenter
            text: "圆形: "
        }

        TYIconButton {
            iconSource: FluentIconGlyph.playGlyph
            buttonStyle: TYIconButton.Style.Accent
            iconColor: Theme.textOnPrimary
            circular: true
        }

        TYIconButton {
            iconSource: FluentIconGlyph.pauseGlyph
            buttonStyle: TYIconButton.Style.Standard
            circular: true
        }

        TYIconButton {
            iconSource: FluentIconGlyph.stopGlyph
            buttonStyle: TYIconButton.Style.Subtle
            circular: true
        }
    }
}
