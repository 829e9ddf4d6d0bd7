import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly

// The about page: logo, product name, version, description, two web links and the licence
// notice. It holds no data and reads no settings; the links leave only as web addresses.
Item {
    id: root

    readonly property string websiteUrl: "https://tessaly.dev"
    readonly property string engineSourceUrl: "https://github.com/tessaly/tessaly-remoting"

    // Keeps the link row that takes the keyboard focus inside the visible part of the page.
    function _revealFocus() {
        var item = root.Window.activeFocusItem
        if (!item)
            return
        for (var p = item; p && p !== contentColumn; p = p.parent) {}
        if (!p)
            return
        var pos = item.mapToItem(flickable.contentItem, 0, 0)
        if (pos.y < flickable.contentY)
            flickable.contentY = Math.max(0, pos.y - Theme.spacingMedium)
        else if (pos.y + item.height > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(Math.max(0, flickable.contentHeight - flickable.height),
                                          pos.y + item.height + Theme.spacingMedium - flickable.height)
    }

    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() { root._revealFocus() }
    }

    component LinkRow: Rectangle {
        id: linkRow

        property string glyph: ""
        property string caption: ""
        property string address: ""
        // Row 1 draws its address whole; row 2 cuts a long one at the right.
        property bool elideAddress: false

        function open() { LinkPolicy.open(address) }

        height: 48
        radius: Theme.radiusSmall
        color: linkArea.containsMouse ? Theme.surfaceHover : "transparent"
        border.width: activeFocus ? Theme.borderWidthMedium : 0
        border.color: Theme.borderFocus
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: caption

        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                linkRow.open()
                event.accepted = true
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingMedium
            anchors.rightMargin: Theme.spacingMedium
            spacing: Theme.spacingMedium

            Text {
                Layout.alignment: Qt.AlignVCenter
                text: linkRow.glyph
                font.family: "Segoe Fluent Icons"
                font.pixelSize: 16
                color: Theme.primary
            }

            Column {
                id: textBlock

                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Text {
                    text: linkRow.caption
                    font.pixelSize: Theme.fontSizeMedium
                    color: Theme.text
                }
                Text {
                    objectName: "address"
                    width: linkRow.elideAddress ? textBlock.width : implicitWidth
                    text: linkRow.address
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSizeSmall
                    color: Theme.textSecondary
                    elide: linkRow.elideAddress ? Text.ElideRight : Text.ElideNone
                }
            }

            Text {
                Layout.alignment: Qt.AlignVCenter
                text: FluentIconGlyph.goGlyph
                font.family: "Segoe Fluent Icons"
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }

        MouseArea {
            id: linkArea

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: Qt.LeftButton
            onClicked: linkRow.open()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background

        Flickable {
            id: flickable

            objectName: "aboutFlickable"
            anchors.fill: parent
            contentWidth: width
            contentHeight: contentColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TYScrollBar {}

            Column {
                id: contentColumn

                width: flickable.width
                spacing: Theme.spacingLarge

                Item {
                    width: 1
                    height: Theme.spacingMedium
                }

                Text {
                    objectName: "pageTitle"
                    x: Theme.spacingXLarge
                    text: qsTr("About")
                    font.pixelSize: Theme.fontSizeHeading
                    font.weight: Font.Bold
                    color: Theme.text
                }

                TYCard {
                    objectName: "appInfoCard"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    height: appInfoColumn.implicitHeight + 2 * Theme.spacingLarge

                    Column {
                        id: appInfoColumn

                        anchors.centerIn: parent
                        width: parent.width - 2 * Theme.spacingLarge
                        spacing: Theme.spacingLarge

                        Row {
                            id: nameRow

                            width: parent.width
                            spacing: Theme.spacingLarge

                            Image {
                                width: 64
                                height: 64
                                source: "qrc:/image/tray/logo.png"
                                sourceSize.width: 128
                                sourceSize.height: 128
                                fillMode: Image.PreserveAspectFit
                                smooth: true
                            }

                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: nameRow.width - 64 - nameRow.spacing
                                spacing: Theme.spacingXSmall

                                Text {
                                    text: "Palvane"
                                    font.pixelSize: Theme.fontSizeXLarge
                                    font.weight: Font.Bold
                                    color: Theme.text
                                }
                                Text {
                                    objectName: "versionLine"
                                    text: qsTr("Version") + " " + Qt.application.version
                                    font.pixelSize: Theme.fontSizeMedium
                                    color: Theme.textSecondary
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        Text {
                            objectName: "description"
                            width: parent.width
                            text: qsTr("The first AI-native remote desktop. Built-in MCP Server lets any AI agent see and control remote computers. Built on Chromium Remoting — industrial-grade performance, security, and stability refined by Google for over a decade.")
                            font.pixelSize: Theme.fontSizeMedium
                            color: Theme.text
                            wrapMode: Text.WordWrap
                            lineHeight: 1.4
                            lineHeightMode: Text.ProportionalHeight
                        }
                    }
                }

                TYCard {
                    objectName: "linksCard"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    height: linksColumn.implicitHeight + 2 * Theme.spacingLarge

                    Column {
                        id: linksColumn

                        anchors.centerIn: parent
                        width: parent.width - 2 * Theme.spacingLarge
                        spacing: Theme.spacingMedium

                        Text {
                            text: qsTr("Links")
                            font.pixelSize: Theme.fontSizeLarge
                            font.weight: Theme.fontWeightDemiBold
                            color: Theme.text
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        LinkRow {
                            objectName: "websiteLink"
                            width: parent.width
                            glyph: FluentIconGlyph.globeGlyph
                            caption: qsTr("Official Website")
                            address: root.websiteUrl
                        }

                        LinkRow {
                            objectName: "engineLink"
                            width: parent.width
                            glyph: FluentIconGlyph.linkGlyph
                            caption: qsTr("Based on Chromium Remoting")
                            address: root.engineSourceUrl
                            elideAddress: true
                        }
                    }
                }

                TYCard {
                    objectName: "licenseCard"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    height: licenseColumn.implicitHeight + 2 * Theme.spacingLarge

                    Column {
                        id: licenseColumn

                        anchors.centerIn: parent
                        width: parent.width - 2 * Theme.spacingLarge
                        spacing: Theme.spacingMedium

                        Text {
                            text: qsTr("License")
                            font.pixelSize: Theme.fontSizeLarge
                            font.weight: Theme.fontWeightDemiBold
                            color: Theme.text
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        Text {
                            objectName: "licenseNotice"
                            width: parent.width
                            text: qsTr("Palvane is free software released under the MIT License. The remote-desktop engine it is built on is published under the BSD 3-Clause License. Both licences come with the source code.")
                            font.pixelSize: Theme.fontSizeMedium
                            color: Theme.text
                            wrapMode: Text.WordWrap
                            lineHeight: 1.4
                            lineHeightMode: Text.ProportionalHeight
                        }
                    }
                }

                Item {
                    width: 1
                    height: Theme.spacingXLarge
                }
            }
        }
    }
}
