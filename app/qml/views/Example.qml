import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Tessaly

// The component gallery: every component of the kit with sample data on one scrolling page, in
// whichever colour theme the header's switcher picks. A developer's window; the application
// itself never creates it (tests and the screenshot program do).
Window {
    id: window

    width: 1200
    height: 800
    visible: true

    Item {
        id: root

        objectName: "root"
        anchors.fill: parent

        TYToast {
            id: globalToast

            objectName: "globalToast"
        }

        TYMessageBox {
            id: globalMessageBox

            objectName: "globalMessageBox"
        }

        TYDrawer {
            id: leftDrawer

            objectName: "leftDrawer"
            width: 320
            height: root.height
            edge: Qt.LeftEdge
            title: "左侧导航"

            Column {
                width: parent.width
                spacing: Theme.spacingSmall

                Repeater {
                    model: ["主页", "设置", "关于", "帮助", "反馈"]

                    delegate: Rectangle {
                        id: menuRow

                        required property string modelData

                        objectName: "drawerRow_" + modelData
                        width: parent.width
                        height: Theme.buttonHeightMedium
                        radius: Theme.radiusSmall
                        color: menuItemArea.containsMouse ? Theme.surfaceHover : "transparent"

                        Behavior on color {
                            ColorAnimation {
                                duration: Theme.animationDurationFast
                            }
                        }

                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: Theme.spacingMedium
                            spacing: Theme.spacingMedium

                            Text {
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: FluentIconGlyph.homeGlyph
                                color: Theme.text
                                font.family: Theme.iconFontFamily
                                font.pixelSize: Theme.fontSizeMedium
                            }

                            GalleryText {
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: menuRow.modelData
                            }
                        }

                        MouseArea {
                            id: menuItemArea

                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                globalToast.show("点击: " + menuRow.modelData, TYToast.Type.Info)
                                leftDrawer.close()
                            }
                        }
                    }
                }
            }
        }

        TYDrawer {
            id: rightDrawer

            objectName: "rightDrawer"
            width: 320
            height: root.height
            edge: Qt.RightEdge
            title: "设置面板"

            Column {
                width: parent.width
                spacing: Theme.spacingMedium

                GallerySubHeading {
                    text: "显示设置"
                    font.pixelSize: Theme.fontSizeMedium
                }

                Row {
                    width: parent.width
                    spacing: Theme.spacingMedium

                    GalleryText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - darkModeSwitch.width - parent.spacing
                        text: "暗黑模式"
                    }

                    TYSwitch {
                        id: darkModeSwitch

                        objectName: "darkModeSwitch"
                        checked: true
                        onCheckedChanged: globalToast.show(checked ? "已开启暗黑模式" : "已关闭暗黑模式", TYToast.Type.Info)
                    }
                }

                TYDivider {
                    width: parent.width
                }

                GallerySubHeading {
                    text: "通知设置"
                    font.pixelSize: Theme.fontSizeMedium
                }

                Column {
                    width: parent.width
                    spacing: Theme.spacingSmall

                    TYCheckBox {
                        text: "桌面通知"
                        checked: true
                    }

                    TYCheckBox {
                        text: "声音提示"
                    }

                    TYCheckBox {
                        text: "震动反馈"
                        checked: true
                    }
                }
            }
        }

        TYDialog {
            id: exampleDialog

            objectName: "exampleDialog"
            title: "示例对话框"
            dialogWidth: 500
            dialogHeight: 400
            footer: [
                TYButton {
                    objectName: "dialogCancel"
                    text: "取消"
                    buttonType: TYButton.Type.Secondary
                    onClicked: exampleDialog.reject()
                },
                TYButton {
                    objectName: "dialogConfirm"
                    text: "确认"
                    buttonType: TYButton.Type.Primary
                    onClicked: {
                        exampleDialog.accept()
                        globalToast.show("操作已确认", TYToast.Type.Success)
                    }
                }
            ]

            ColumnLayout {
                objectName: "dialogContent"
                anchors.fill: parent
                spacing: Theme.spacingLarge

                GalleryText {
                    text: "这是一个 Fluent Design 风格的对话框示例"
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                TYTextField {
                    objectName: "dialogField"
                    placeholderText: "输入一些内容..."
                    Layout.fillWidth: true
                }

                TYCheckBox {
                    objectName: "dialogCheck"
                    text: "记住我的选择"
                }

                Item {
                    Layout.fillHeight: true
                }
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.background
        }

        ScrollView {
            id: page

            objectName: "page"
            anchors.fill: parent
            contentWidth: availableWidth

            ColumnLayout {
                width: page.availableWidth
                spacing: Theme.spacingXXLarge

                Item {
                    objectName: "header"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 160

                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop {
                                position: 0.0
                                color: Theme.primary
                            }

                            GradientStop {
                                position: 1.0
                                color: Theme.accent
                            }
                        }
                    }

                    ColumnLayout {
                        anchors.centerIn: parent
                        spacing: Theme.spacingMedium

                        Text {
                            text: "Fluent Design 组件库"
                            color: Theme.textOnPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: 32
                            font.weight: Font.Bold
                            Layout.alignment: Qt.AlignHCenter
                        }

                        Text {
                            text: "Modern Fluent Design System for Tessaly"
                            // The title's on-primary colour at 80 %: white where the band is dark,
                            // dark where a theme's primary is light (white would not read there).
                            color: Qt.rgba(Theme.textOnPrimary.r, Theme.textOnPrimary.g, Theme.textOnPrimary.b, 0.8)
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            Layout.alignment: Qt.AlignHCenter
                        }

                        Row {
                            objectName: "themeSwitcher"
                            spacing: Theme.spacingSmall
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: Theme.spacingMedium

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "主题: "
                                color: Theme.textOnPrimary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                            }

                            Repeater {
                                model: [
                                    { name: "Fluent Dark", type: Theme.ThemeType.FluentDark },
                                    { name: "Fluent Light", type: Theme.ThemeType.FluentLight },
                                    { name: "Nord", type: Theme.ThemeType.NordDark },
                                    { name: "Dracula", type: Theme.ThemeType.DraculaDark },
                                    { name: "Monokai", type: Theme.ThemeType.MonokaiDark },
                                    { name: "Solarized", type: Theme.ThemeType.SolarizedLight }
                                ]

                                delegate: Rectangle {
                                    id: chip

                                    required property var modelData
                                    readonly property bool selected: Theme.currentTheme === modelData.type

                                    objectName: "themeChip_" + modelData.name
                                    width: 90
                                    height: 28
                                    radius: Theme.radiusSmall
                                    color: selected ? Qt.rgba(1, 1, 1, 0.3) : Qt.rgba(0, 0, 0, 0.2)
                                    border.width: selected ? 2 : 1
                                    border.color: selected ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(1, 1, 1, 0.3)

                                    Behavior on color {
                                        ColorAnimation {
                                            duration: 150
                                        }
                                    }

                                    Behavior on border.color {
                                        ColorAnimation {
                                            duration: 150
                                        }
                                    }

                                    Text {
                                        anchors.centerIn: parent
                                        text: chip.modelData.name
                                        color: Theme.textOnPrimary
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSizeSmall
                                        font.weight: chip.selected ? Font.DemiBold : Font.Normal
                                    }

                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: {
                                            Theme.currentTheme = chip.modelData.type
                                            globalToast.show("已切换到 " + chip.modelData.name + " 主题", TYToast.Type.Success)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    id: contentColumn

                    objectName: "sections"
                    spacing: Theme.spacingXXLarge
                    Layout.fillWidth: true
                    Layout.margins: Theme.spacingXXLarge

                    ButtonSection { toast: globalToast }
                    InputSection {}
                    CheckBoxSection {}
                    CardSection { toast: globalToast }
                    ToastDialogSection { toast: globalToast; dialog: exampleDialog }
                    SwitchSliderSection {}
                    ProgressComboSection {}
                    BadgeSection {}
                    RadioChipAvatarSection { toast: globalToast }
                    SpinnerMenuMessageSection { toast: globalToast; messageBox: globalMessageBox }
                    TabBarSection { toast: globalToast }
                    IconButtonSection { toast: globalToast }
                    DrawerSection { leftDrawer: leftDrawer; rightDrawer: rightDrawer }
                    ScrollBarSection {}
                    ListViewSection { toast: globalToast }
                    BreadcrumbSection { toast: globalToast }
                    EmptyStateSection { toast: globalToast }
                    SeparatorSection {}
                    TableSection { toast: globalToast }
                    AccordionSection {}
                    ContextMenuSection { toast: globalToast }
                    StatusBarSection {}
                    ToggleGroupSection { toast: globalToast }
                    RatingSection {}
                    PaginationSection { toast: globalToast }
                    DateTimeSection { toast: globalToast }
                    TextAreaSection {}
                    SearchBoxSection { toast: globalToast }
                    NavigationSection { toast: globalToast }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 80

                    GalleryCaption {
                        anchors.centerIn: parent
                        text: "© Tessaly 团队 · 组件示例，仅供开发参考"
                    }
                }
            }
        }
    }
}
