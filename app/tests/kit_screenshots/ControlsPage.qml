import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly 1.0

// Rating, pagination, date fields, search box, text area, text and label, announcement bar and
// navigation view.
Item {
    id: page

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TYAnnouncementBar {
            Layout.fillWidth: true
            text: "Maintenance on Sunday 02:00-04:00 UTC. <a href=\"https://example.org/status\">Status page</a>"
        }

        GridLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: Theme.spacingXLarge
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

                    TYText { text: "Rating"; type: TYText.Type.Subtitle }
                    TYRating { value: 3 }
                    TYRating { value: 3.5; readOnly: true }
                    RowLayout {
                        spacing: Theme.spacingLarge
                        TYRating { value: 2; ratingSize: TYRating.Size.Small }
                        TYRating { value: 4.2; count: 5; ratingSize: TYRating.Size.Large; readOnly: true }
                    }
                }
            }

            TYCard {
                Layout.fillWidth: true
                Layout.preferredHeight: 250
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: Theme.spacingMedium

                    TYText { text: "Date and time"; type: TYText.Type.Subtitle }
                    TYDateTimePicker { selectedDate: new Date(2025, 2, 15) }
                    TYDateTimePicker { showTime: true; selectedDate: new Date(2025, 2, 15, 14, 30) }
                    TYSearchBox { Layout.fillWidth: true; placeholderText: "Search devices" }
                    TYSearchBox { Layout.fillWidth: true; text: "office" }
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

                    TYTextArea { Layout.fillWidth: true; Layout.preferredHeight: 70; placeholderText: "Notes for this device" }
                    TYTextArea { Layout.fillWidth: true; Layout.preferredHeight: 60; hasError: true; text: "Too long: the description may hold 200 characters at most, this one holds more." }
                    TYTextArea { Layout.fillWidth: true; Layout.preferredHeight: 50; enabled: false; text: "Read-only notes" }
                }
            }

            TYCard {
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.preferredHeight: 250
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: Theme.spacingMedium

                    TYText { text: "Pagination"; type: TYText.Type.Subtitle }
                    TYPagination { total: 500; pageSize: 20; current: 5 }
                    TYPagination { total: 95; current: 10; showSizeChanger: false }
                    TYPagination { total: 0 }
                }
            }

            TYCard {
                Layout.fillWidth: true
                Layout.preferredHeight: 250
                Layout.alignment: Qt.AlignTop

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: 2

                    TYText { text: "Heading"; type: TYText.Type.Heading }
                    TYText { text: "Title"; type: TYText.Type.Title }
                    TYText { text: "Body large"; type: TYText.Type.BodyLarge }
                    TYText { text: "Secondary body"; colorRole: TYText.ColorRole.Secondary }
                    TYText { text: "Caption 12:04"; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Disabled }
                    TYLabel { Layout.fillWidth: true; label: "Resolution"; value: "1920x1080"; labelWidth: 90; monoValue: true }
                    TYLabel { Layout.fillWidth: true; label: "Codec"; value: "H.264 High profile, hardware encoder with a long name"; labelWidth: 90 }
                }
            }

            TYCard {
                Layout.columnSpan: 3
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                Layout.alignment: Qt.AlignTop
                clip: true

                TYNavigationView {
                    id: nav

                    anchors.fill: parent
                    anchors.margins: 1
                    expandedWidth: 200
                    currentIndex: 1
                    menuItems: [
                        { icon: FluentIconGlyph.remoteGlyph, text: "Remote Control" },
                        { icon: FluentIconGlyph.contactInfoGlyph, text: "Device List" },
                        { icon: FluentIconGlyph.settingsGlyph, text: "Settings" },
                        { icon: FluentIconGlyph.infoGlyph, text: "About" },
                        { text: "" }
                    ]
                    header: [
                        Row {
                            x: Theme.spacingMedium
                            y: 20
                            spacing: Theme.spacingSmall
                            TYAvatar { name: "Ada Lovelace"; showBadge: true }
                            TYText { text: "Ada Lovelace"; anchors.verticalCenter: parent.verticalCenter }
                        }
                    ]
                    footer: [
                        TYText {
                            x: Theme.spacingMedium
                            height: 36
                            verticalAlignment: Text.AlignVCenter
                            text: "Help centre"
                            type: TYText.Type.Caption
                            colorRole: TYText.ColorRole.Secondary
                        }
                    ]
                    content: [
                        TYText {
                            anchors.centerIn: parent
                            text: "Page " + (nav.currentIndex + 1)
                            type: TYText.Type.Title
                        }
                    ]
                }

                TYNavigationView {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: 1
                    width: 300
                    isExpanded: false
                    showFooter: false
                    menuItems: [{ icon: FluentIconGlyph.homeGlyph }, { icon: FluentIconGlyph.settingsGlyph }]
                }
            }
        }
    }
}
