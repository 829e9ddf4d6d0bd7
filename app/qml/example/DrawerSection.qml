import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    id: section

    required property TYDrawer leftDrawer
    required property TYDrawer rightDrawer

    objectName: "drawerSection"
    title: "Drawer 抽屉"
    leadingDivider: true

    RowLayout {
        spacing: Theme.spacingMedium

        TYButton {
            objectName: "openLeftDrawer"
            text: "从左侧打开"
            iconText: FluentIconGlyph.globalNavButtonGlyph
            onClicked: section.leftDrawer.open()
        }

        TYButton {
            objectName: "openRightDrawer"
            text: "从右侧打开"
            iconText: FluentIconGlyph.globalNavButtonGlyph
            onClicked: section.rightDrawer.open()
        }
    }
}
