import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// The navigation view fills its card without margins.
ColumnLayout {
    id: section

    required property TYToast toast

    objectName: "navigationSection"
    spacing: Theme.spacingLarge
    Layout.fillWidth: true

    Text {
        objectName: "sectionTitle"
        text: "NavigationView 导航视图"
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeHeading
        font.weight: Font.Bold
        Layout.fillWidth: true
    }

    TYCard {
        elevation: 1
        Layout.fillWidth: true
        Layout.preferredHeight: 500

        TYNavigationView {
            id: navView

            objectName: "navView"
            anchors.fill: parent
            menuItems: [
                { icon: FluentIconGlyph.homeGlyph, text: "首页" },
                { icon: FluentIconGlyph.documentGlyph, text: "文档" },
                { icon: FluentIconGlyph.favoriteStarGlyph, text: "收藏" },
                { icon: FluentIconGlyph.mailGlyph, text: "邮件" },
                { icon: FluentIconGlyph.calendarGlyph, text: "日历" },
                { icon: FluentIconGlyph.contactGlyph, text: "联系人" },
                { icon: FluentIconGlyph.settingsGlyph, text: "设置" }
            ]
            onItemClicked: function(index, item) {
                navContentText.text = "当前选中: " + item.text + " (索引: " + index + ")"
                section.toast.show("点击了 " + item.text, TYToast.Type.Info)
            }

            header: RowLayout {
                width: parent ? parent.width : 0
                height: 48
                spacing: Theme.spacingMedium

                Rectangle {
                    width: 32
                    height: 32
                    radius: 16
                    color: Theme.primary
                    Layout.leftMargin: Theme.spacingMedium

                    Text {
                        anchors.centerIn: parent
                        text: "T"
                        // Readable on every theme's primary (white is not, on a light one).
                        color: Theme.textOn(Theme.primary)
                        font.family: Theme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                }

                Text {
                    visible: navView.isExpanded
                    text: "Tessaly"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeMedium
                    font.weight: Font.Bold
                    Layout.fillWidth: true
                }
            }

            footer: Rectangle {
                width: parent ? parent.width : 0
                height: 48
                color: "transparent"

                TYButton {
                    objectName: "accountButton"
                    anchors.centerIn: parent
                    buttonType: TYButton.Type.Ghost
                    iconText: FluentIconGlyph.contactGlyph
                    text: navView.isExpanded ? "账户设置" : ""
                    width: navView.isExpanded ? parent.width - 2 * Theme.spacingMedium : 40
                    onClicked: section.toast.show("打开账户设置", TYToast.Type.Info)
                }
            }

            content: Rectangle {
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                color: Theme.background

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: Theme.spacingMedium

                    Text {
                        text: "内容区域"
                        color: Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeXLarge
                        font.weight: Font.Bold
                    }

                    GalleryText {
                        id: navContentText

                        objectName: "navContentText"
                        text: "选择左侧菜单项查看详情"
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                        Layout.fillWidth: true
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }
            }
        }
    }
}
