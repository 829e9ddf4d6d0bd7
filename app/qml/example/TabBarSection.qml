pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// A fixed tab bar that selects a panel's text, and closable tabs generated from a list.
GallerySection {
    id: section

    required property TYToast toast

    objectName: "tabBarSection"
    title: "TabBar 标签栏"
    leadingDivider: true

    Column {
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        TYTabBar {
            id: tabBar

            objectName: "fixedTabBar"
            width: parent.width

            TYTabButton {
                text: "主页"
                iconSource: FluentIconGlyph.homeGlyph
            }

            TYTabButton {
                text: "设置"
                iconSource: FluentIconGlyph.settingsGlyph
            }

            TYTabButton {
                text: "关于"
                iconSource: FluentIconGlyph.infoGlyph
            }
        }

        GalleryFrame {
            width: parent.width
            height: 100

            Text {
                objectName: "tabPanelText"
                anchors.centerIn: parent
                text: ["主页内容", "设置内容", "关于内容"][tabBar.currentIndex] || ""
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeLarge
            }
        }
    }

    ColumnLayout {
        id: tabContainer

        // Never changed in place: every edit assigns a new list.
        property var tabList: [{ id: 1, text: "文档 1" }, { id: 2, text: "文档 2" }, { id: 3, text: "文档 3" }]
        property int nextTabId: 4

        signal closeTabRequested(int tabIndex, string tabText)
        signal addTabRequested()

        objectName: "tabContainer"
        spacing: Theme.spacingSmall
        Layout.fillWidth: true

        onCloseTabRequested: function(tabIndex, tabText) {
            tabList = tabList.filter(function(tab, i) { return i !== tabIndex })
            section.toast.show("已关闭: " + tabText, TYToast.Type.Info)
        }
        onAddTabRequested: {
            tabList = tabList.concat([{ id: nextTabId, text: "文档 " + nextTabId }])
            nextTabId += 1
            section.toast.show("已创建新标签", TYToast.Type.Success)
        }

        RowLayout {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            TYTabBar {
                id: dynamicTabBar

                objectName: "dynamicTabBar"
                Layout.fillWidth: true

                Repeater {
                    model: tabContainer.tabList

                    delegate: TYTabButton {
                        required property var modelData
                        required property int index

                        objectName: "dynamicTab_" + modelData.text
                        text: modelData.text
                        showCloseButton: true
                        onCloseClicked: tabContainer.closeTabRequested(index, text)
                    }
                }
            }

            TYIconButton {
                id: addTabButton

                objectName: "addTabButton"
                iconSource: FluentIconGlyph.addGlyph
                buttonStyle: TYIconButton.Style.Subtle
                buttonSize: TYIconButton.Size.Small
                Layout.alignment: Qt.AlignVCenter
                onClicked: tabContainer.addTabRequested()

                TYToolTip {
                    text: "添加新标签"
                    visible: addTabButton.hovered
                }
            }
        }
    }
}
