import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly 1.0

// The first kit's controls, at rest.
Item {
    id: page

    ListModel {
        id: intervals

        ListElement { text: "2 hours"; value: 120 }
        ListElement { text: "Never"; value: -1 }
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingXLarge
        anchors.bottomMargin: 100
        columns: 3
        columnSpacing: Theme.spacingXLarge
        rowSpacing: Theme.spacingLarge

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 250
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingMedium

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall

                    TYButton { text: "Primary"; iconText: FluentIconGlyph.addGlyph }
                    TYButton { text: "Secondary"; buttonType: TYButton.Type.Secondary; iconText: FluentIconGlyph.shareGlyph }
                    TYButton { text: "Danger"; buttonType: TYButton.Type.Danger; iconText: FluentIconGlyph.deleteGlyph }
                    TYButton { text: "Success"; buttonType: TYButton.Type.Success }
                    TYButton { text: "Ghost"; buttonType: TYButton.Type.Ghost }
                    TYButton { text: "Loading"; loading: true }
                    TYButton { text: "Disabled"; enabled: false }
                }

                TYProgressBar { Layout.fillWidth: true; value: 0.62 }
                TYProgressBar { Layout.fillWidth: true; Layout.preferredHeight: 16; value: 0.456; showValue: true }
                TYProgressBar { Layout.fillWidth: true; indeterminate: true }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 250
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingSmall

                TYTextField { Layout.fillWidth: true; placeholderText: "Device ID"; prefixIcon: FluentIconGlyph.remoteGlyph }
                TYTextField { Layout.fillWidth: true; text: "wrong"; error: true; suffixIcon: FluentIconGlyph.cancelGlyph }
                TYTextField { Layout.fillWidth: true; text: "disabled"; enabled: false }
                TYComboBox { Layout.fillWidth: true; model: intervals; textRole: "text"; valueRole: "value" }
                TYComboBox { Layout.fillWidth: true; model: ["Disabled"]; enabled: false }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 250
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: 0

                RowLayout {
                    TYCheckBox { text: "Checked"; checked: true }
                    TYCheckBox { text: "Partly"; tristate: true; checkState: Qt.PartiallyChecked }
                    TYCheckBox { text: "Off"; checked: true; enabled: false }
                }

                RowLayout {
                    ButtonGroup { id: radios }
                    TYRadioButton { text: "One"; checked: true; ButtonGroup.group: radios }
                    TYRadioButton { text: "Two"; ButtonGroup.group: radios }
                    TYRadioButton { text: "Off"; checked: true; enabled: false }
                }

                RowLayout {
                    TYSwitch { checked: true }
                    TYSwitch {}
                    TYSwitch { text: "Disabled"; enabled: false }
                }

                TYSlider { Layout.fillWidth: true; from: 0; to: 100; value: 40 }
                TYSlider { Layout.fillWidth: true; from: 0; to: 100; value: 70; enabled: false }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 340
            Layout.alignment: Qt.AlignTop

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingLarge
                spacing: Theme.spacingSmall

                RowLayout {
                    spacing: Theme.spacingSmall

                    TYIconButton { iconSource: FluentIconGlyph.copyGlyph; buttonSize: TYIconButton.Size.Small }
                    TYIconButton { iconSource: FluentIconGlyph.refreshGlyph }
                    TYIconButton { iconSource: FluentIconGlyph.settingsGlyph; buttonSize: TYIconButton.Size.Large; buttonStyle: TYIconButton.Style.Accent }
                    TYIconButton { iconSource: FluentIconGlyph.favoriteStarGlyph; buttonStyle: TYIconButton.Style.Subtle; circular: true }
                    TYIconButton { iconSource: FluentIconGlyph.deleteGlyph; buttonStyle: TYIconButton.Style.Transparent }
                    TYIconButton { iconSource: FluentIconGlyph.lockGlyph; enabled: false }
                }

                TYTabBar {
                    Layout.fillWidth: true

                    TYTabButton { text: "Home"; iconSource: FluentIconGlyph.homeGlyph }
                    TYTabButton { text: "Devices"; iconSource: FluentIconGlyph.devicesGlyph }
                    TYTabButton { text: "Session"; showCloseButton: true }
                }

                TYBreadcrumb {
                    items: [{ text: "Home", icon: FluentIconGlyph.homeGlyph }, "Devices", "Office PC"]
                }

                TYBreadcrumb {
                    items: ["C:", "Users", "tessaly"]
                    showSeparatorIcon: false
                    separator: "\\"
                }

                TYSeparator { orientation: TYSeparator.Orientation.Horizontal }
                TYDivider {}
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 340
            Layout.alignment: Qt.AlignTop
            clip: true

            TYListView {
                anchors.fill: parent
                anchors.margins: Theme.spacingSmall
                currentIndex: 1
                model: ListModel {
                    ListElement { title: "Office PC"; sub: "123 456 789"; glyph: "remote" }
                    ListElement { title: "Laptop"; sub: "987 654 321"; glyph: "devices" }
                    ListElement { title: "Server"; sub: ""; glyph: "tVMonitor" }
                    ListElement { title: "Build box"; sub: "offline"; glyph: "" }
                    ListElement { title: "Media"; sub: "idle"; glyph: "game" }
                    ListElement { title: "Spare"; sub: "idle"; glyph: "folder" }
                }
                delegate: TYListItem {
                    text: model.title
                    subtitle: model.sub
                    iconSource: model.glyph !== "" ? FluentIconGlyph[model.glyph + "Glyph"] : ""
                    trailing: index === 0 ? "now" : ""
                    showChevron: true
                    showSeparator: index < 5
                    highlighted: ListView.isCurrentItem
                }
            }
        }

        TYCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 340
            Layout.alignment: Qt.AlignTop

            TYEmptyState {
                anchors.fill: parent
                iconSource: FluentIconGlyph.contactGlyph
                title: "No clients connected"
                description: "Share the device ID and access code"
                actionText: "Copy"
            }
        }
    }


    // Clear of the cards, at the bottom centre.
    TYToast {
        id: toast

        autoHide: false
        Component.onCompleted: show("Connected to 123 456 789", TYToast.Type.Success)
    }
}
