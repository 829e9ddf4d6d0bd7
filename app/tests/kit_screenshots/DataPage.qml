import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly 1.0

// Accordion, table, status bar, toggle group, avatar, badge, chip, spinner and divider.
Item {
    id: page

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingXLarge
        columns: 3
        columnSpacing: Theme.spacingXLarge
        rowSpacing: Theme.spacingLarge

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 330
            Layout.alignment: Qt.AlignTop

            Column {
                anchors.fill: parent
                anchors.margins: Theme.spacingSmall

                TYAccordion {
                    width: parent.width
                    title: "Security"
                    iconSource: FluentIconGlyph.lockGlyph
                    expanded: true

                    Column {
                        width: parent.width
                        spacing: Theme.spacingSmall
                        TYLabel { width: parent.width; label: "Access code"; value: "refresh every 2 hours" }
                        TYSwitch { text: "Privacy screen on connect"; checked: true }
                    }
                }

                TYAccordion {
                    width: parent.width
                    title: "Application"
                    iconSource: FluentIconGlyph.settingsGlyph
                }

                TYAccordion {
                    width: parent.width
                    title: "A section without an icon and with a rather long title"
                }
            }
        }

        TYCard {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            Layout.preferredHeight: 330
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: 0

                TYTable {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sortable: true
                    currentRow: 1
                    columns: [{ title: "Device", role: "name", width: 220 }, { title: "ID", role: "deviceId" }, { title: "State", role: "state" }]
                    model: ListModel {
                        ListElement { name: "Office PC"; deviceId: "123 456 789"; state: "Connected" }
                        ListElement { name: "Laptop"; deviceId: "987 654 321"; state: "Idle" }
                        ListElement { name: "Build server with a very long name indeed"; deviceId: "555 000 111"; state: "Offline" }
                        ListElement { name: "Media"; deviceId: "222 333 444"; state: "Idle" }
                    }
                }

                TYStatusBar {
                    Layout.fillWidth: true

                    TYText { text: "4 devices"; type: TYText.Type.Caption }
                    Item { Layout.fillWidth: true }
                    TYBadge { count: 2; badgeType: TYBadge.Type.Success }
                    TYText { text: "online"; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Secondary }
                    TYSpinner { size: 16 }
                }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingMedium

                TYToggleButtonGroup { options: ["Day", "Week", "Month"]; currentIndex: 1; buttonSize: TYToggleButtonGroup.Size.Small }
                TYToggleButtonGroup {
                    options: [{ text: "List", icon: FluentIconGlyph.documentGlyph }, { text: "Grid", icon: FluentIconGlyph.gridViewGlyph }]
                }
                TYToggleButtonGroup { options: ["Low", "Balanced", "High quality"]; currentIndex: 2; buttonSize: TYToggleButtonGroup.Size.Large }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingMedium

                RowLayout {
                    spacing: Theme.spacingMedium
                    TYAvatar { name: "Ada Lovelace"; avatarSize: TYAvatar.Size.Small }
                    TYAvatar { name: "grace"; showBadge: true }
                    TYAvatar { name: ""; avatarSize: TYAvatar.Size.Large; backgroundColor: Theme.success }
                    TYAvatar { name: "Linus Torvalds"; avatarSize: TYAvatar.Size.XLarge; showBadge: true; badgeColor: Theme.warning }
                }

                RowLayout {
                    spacing: Theme.spacingMedium
                    TYBadge { count: 5 }
                    TYBadge { count: 128; badgeType: TYBadge.Type.Error }
                    TYBadge { dot: true; badgeType: TYBadge.Type.Success }
                    TYBadge { text: "New"; badgeType: TYBadge.Type.Info }
                    TYBadge { text: "Beta"; badgeType: TYBadge.Type.Warning }
                    TYBadge { count: 0; badgeType: TYBadge.Type.Success }
                }

                RowLayout {
                    spacing: Theme.spacingLarge
                    TYSpinner {}
                    TYSpinner { size: 24; spinnerColor: Theme.success }
                    TYSpinner { size: 48; duration: 1600 }
                }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingMedium

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall
                    TYChip { text: "Default"; backdrop: Theme.surface }
                    TYChip { text: "Primary"; chipType: TYChip.Type.Primary; iconText: FluentIconGlyph.favoriteStarFillGlyph; backdrop: Theme.surface }
                    TYChip { text: "Success"; chipType: TYChip.Type.Success; closable: true; backdrop: Theme.surface }
                    TYChip { text: "Warning"; chipType: TYChip.Type.Warning; backdrop: Theme.surface }
                    TYChip { text: "Error"; chipType: TYChip.Type.Error; outlined: true; backdrop: Theme.surface }
                    TYChip { text: "Info"; chipType: TYChip.Type.Info; outlined: true; closable: true; backdrop: Theme.surface }
                    TYChip { text: "Outlined"; outlined: true; backdrop: Theme.surface }
                }

                TYDivider { label: "or" }

                // Icons that once shared a picture: each draws its own.
                Row {
                    spacing: Theme.spacingLarge
                    Repeater {
                        model: ["pin", "pinnedFill", "view", "redEye", "remote", "tVMonitor", "resizeMouseMedium", "aspectRatio"]
                        Column {
                            required property string modelData
                            spacing: 2
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: FluentIconGlyph[parent.modelData + "Glyph"]
                                font.family: Theme.iconFontFamily
                                font.pixelSize: 24
                                color: Theme.text
                            }
                            TYText { text: parent.modelData; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Secondary; font.pixelSize: 9 }
                        }
                    }
                }

                RowLayout {
                    Layout.preferredHeight: 40
                    spacing: Theme.spacingMedium
                    TYText { text: "Left" }
                    TYDivider { vertical: true; Layout.preferredHeight: 24; Layout.fillHeight: false }
                    TYText { text: "Right" }
                }
            }
        }
    }
}
