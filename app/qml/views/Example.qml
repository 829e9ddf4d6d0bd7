pragma ComponentBehavior: Bound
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

    // Text on the header's band, which runs from primary to accent: the first colour that reads
    // (4.5:1) on both ends, else the one that reads best on its worse end.
    readonly property color bandText: {
        var candidates = [Theme.textOnPrimary, Theme.lightText, Theme.darkText, Qt.color("#000000"), Qt.color("#FFFFFF")]
        var best = candidates[0]
        var bestRatio = 0
        for (var i = 0; i < candidates.length; ++i) {
            var worse = Math.min(Theme.contrastRatio(candidates[i], Theme.primary), Theme.contrastRatio(candidates[i], Theme.accent))
            if (worse >= 4.5)
                return candidates[i]
            if (worse > bestRatio) {
                best = candidates[i]
                bestRatio = worse
            }
        }
        return best
    }

    // The page follows the keyboard: a control that takes the focus is scrolled into view.
    onActiveFocusItemChanged: page.reveal(activeFocusItem)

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

                        function activate() {
                            globalToast.show("点击: " + menuRow.modelData, TYToast.Type.Info)
                            leftDrawer.close()
                        }

                        objectName: "drawerRow_" + modelData
                        width: parent.width
                        height: Theme.buttonHeightMedium
                        radius: Theme.radiusSmall
                        color: menuItemArea.containsMouse || activeFocus ? Theme.surfaceHover : "transparent"
                        activeFocusOnTab: true
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: modelData
                        Keys.onPressed: function(event) {
                            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                menuRow.activate()
                                event.accepted = true
                            }
                        }

                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            radius: parent.radius
                            color: "transparent"
                            border.width: Theme.borderWidthMedium
                            border.color: Theme.borderFocus
                            visible: menuRow.activeFocus
                        }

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
                            onClicked: menuRow.activate()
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

            // Scrolls the least that shows `item` whole (with a margin), when it is on the page.
            function reveal(item) {
                var flick = contentItem as Flickable
                if (!item || !flick || !flick.contentItem)
                    return
                var inside = false
                for (var p = item; p && !inside; p = p.parent)
                    inside = p === flick.contentItem
                if (!inside)
                    return
                var top = item.mapToItem(flick.contentItem, 0, 0).y
                var margin = Theme.spacingLarge
                var y = flick.contentY
                if (top - margin < y)
                    y = top - margin
                else if (top + item.height + margin > y + flick.height)
                    y = top + item.height + margin - flick.height
                flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
            }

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
                            color: window.bandText
                            font.family: Theme.fontFamily
                            font.pixelSize: 32
                            font.weight: Font.Bold
                            Layout.alignment: Qt.AlignHCenter
                        }

                        Text {
                            objectName: "headerSubtitle"
                            text: "Modern Fluent Design System for Tessaly"
                            // The title's colour: at the band's contrast no lighter tone reads.
                            color: window.bandText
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
                                color: window.bandText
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

                                    function choose() {
                                        Theme.currentTheme = chip.modelData.type
                                        globalToast.show("已切换到 " + chip.modelData.name + " 主题", TYToast.Type.Success)
                                    }

                                    objectName: "themeChip_" + modelData.name
                                    width: 90
                                    height: 28
                                    radius: Theme.radiusSmall
                                    // Opaque card fills, on which the theme's text reads whatever
                                    // the band's colours; the chosen one is raised and bold.
                                    color: selected ? Theme.surface : Theme.surfaceVariant
                                    border.width: selected ? 2 : 1
                                    border.color: selected ? Theme.controlEdgeHover : Theme.controlEdge
                                    activeFocusOnTab: true
                                    Accessible.role: Accessible.RadioButton
                                    Accessible.name: modelData.name
                                    Accessible.checked: selected
                                    Keys.onPressed: function(event) {
                                        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                            chip.choose()
                                            event.accepted = true
                                        }
                                    }

                                    Rectangle {
                                        objectName: "focusRing"
                                        anchors.fill: parent
                                        anchors.margins: -3
                                        radius: Theme.radiusSmall + 3
                                        color: "transparent"
                                        border.width: Theme.borderWidthMedium
                                        border.color: window.bandText
                                        visible: chip.activeFocus
                                    }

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
                                        objectName: "chipLabel"
                                        text: chip.modelData.name
                                        color: Theme.text
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSizeSmall
                                        font.weight: chip.selected ? Theme.fontWeightDemiBold : Font.Normal
                                    }

                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: chip.choose()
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
