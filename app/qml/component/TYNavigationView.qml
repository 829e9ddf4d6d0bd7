pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts

// The side navigation: a pane with a header, a scrolling list of items and a footer, and the
// content area to its right. The host switches its pages by currentIndex.
Item {
    id: root

    property bool isExpanded: true
    property int collapsedWidth: 48
    property int expandedWidth: 320
    property var menuItems: []
    property int currentIndex: 0
    property alias header: headerArea.data
    property alias footer: footerArea.data
    property alias content: contentArea.data
    property bool showFooter: true

    signal itemClicked(int index, var item)

    function itemIcon(item) {
        return item && typeof item.icon === "string" && item.icon !== "" ? item.icon : FluentIconGlyph.favoriteStarGlyph
    }

    function itemText(item, index) {
        return item && item.text !== undefined && item.text !== null && String(item.text) !== ""
                ? String(item.text) : "Item " + (index + 1)
    }

    // Keyboard: Tab reaches the list, Up and Down move the focus ring, Space and Return choose.
    property int _focusIndex: currentIndex

    function _activate(index) {
        if (index < 0 || index >= (menuItems ? menuItems.length : 0))
            return
        currentIndex = index
        _focusIndex = index
        itemClicked(index, menuItems[index])
    }

    Accessible.role: Accessible.Pane

    implicitWidth: 800
    implicitHeight: 600

    Item {
        id: keyTarget

        objectName: "keyTarget"
        activeFocusOnTab: true
        Keys.onPressed: function(event) {
            var n = root.menuItems ? root.menuItems.length : 0
            if (event.key === Qt.Key_Down && root._focusIndex < n - 1) {
                root._focusIndex = Math.max(0, root._focusIndex + 1)
                event.accepted = true
            } else if (event.key === Qt.Key_Up && root._focusIndex > 0) {
                root._focusIndex = Math.min(n - 1, root._focusIndex - 1)
                event.accepted = true
            } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root._activate(root._focusIndex)
                event.accepted = true
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: pane

            objectName: "pane"
            color: Theme.surface
            border.width: Theme.borderWidthThin
            border.color: Theme.border
            clip: true
            Layout.fillHeight: true
            Layout.preferredWidth: root.isExpanded ? root.expandedWidth : root.collapsedWidth

            Behavior on Layout.preferredWidth {
                NumberAnimation {
                    duration: Theme.animationDurationMedium
                    easing.type: Easing.OutCubic
                }
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Item {
                    id: headerArea

                    objectName: "headerArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 72
                }

                Rectangle {
                    color: Theme.border
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }

                Controls.ScrollView {
                    id: scroller

                    objectName: "itemList"
                    clip: true
                    contentWidth: availableWidth
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Controls.ScrollBar.horizontal.policy: Controls.ScrollBar.AlwaysOff
                    Controls.ScrollBar.vertical: TYScrollBar {
                        parent: scroller
                        x: scroller.width - width
                        height: scroller.height
                    }

                    Column {
                        width: scroller.availableWidth
                        spacing: Theme.spacingXSmall
                        topPadding: Theme.spacingXSmall

                        Repeater {
                            model: root.menuItems

                            delegate: Item {
                                id: navItem

                                required property int index
                                required property var modelData
                                readonly property bool selected: index === root.currentIndex
                                readonly property bool hovered: itemArea.containsMouse
                                // A selected item's label is accent-coloured where that reads on its fill.
                                readonly property color contentColor: selected ? Theme.accentTextOn(Theme.surfaceVariant) : Theme.text

                                objectName: "navItem"
                                Accessible.role: Accessible.PageTab
                                Accessible.name: root.itemText(navItem.modelData, navItem.index)
                                Accessible.selectable: true
                                Accessible.selected: navItem.selected
                                Accessible.onPressAction: navItem.choose()
                                function choose() {
                                    root._focusIndex = navItem.index
                                    root.currentIndex = navItem.index
                                    root.itemClicked(navItem.index, navItem.modelData)
                                }
                                width: parent.width
                                height: 48

                                Rectangle {
                                    objectName: "background"
                                    x: Theme.spacingSmall
                                    width: parent.width - 2 * Theme.spacingSmall
                                    height: parent.height
                                    radius: Theme.radiusSmall
                                    border.width: keyTarget.activeFocus && navItem.index === root._focusIndex ? Theme.borderWidthMedium : 0
                                    border.color: Theme.borderFocus
                                    color: navItem.selected ? Theme.surfaceVariant
                                         : navItem.hovered ? Theme.surfaceHover : "transparent"

                                    Behavior on color {
                                        ColorAnimation {
                                            duration: Theme.animationDurationFast
                                        }
                                    }
                                }

                                Rectangle {
                                    objectName: "indicator"
                                    visible: navItem.selected
                                    width: 3
                                    height: parent.height - 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    radius: 2
                                    color: Theme.primary
                                }

                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: Theme.spacingMedium
                                    anchors.rightMargin: Theme.spacingMedium
                                    spacing: 12

                                    Text {
                                        objectName: "glyph"
                                        textFormat: Text.PlainText
                                        text: root.itemIcon(navItem.modelData)
                                        color: navItem.contentColor
                                        font.family: Theme.iconFontFamily
                                        font.pixelSize: 16
                                        Layout.alignment: Qt.AlignVCenter

                                        Behavior on color {
                                            ColorAnimation {
                                                duration: Theme.animationDurationFast
                                            }
                                        }
                                    }

                                    Text {
                                        objectName: "label"
                                        visible: root.isExpanded
                                        textFormat: Text.PlainText
                                        text: root.itemText(navItem.modelData, navItem.index)
                                        color: navItem.contentColor
                                        elide: Text.ElideRight
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.fontSizeMedium
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignVCenter

                                        Behavior on color {
                                            ColorAnimation {
                                                duration: Theme.animationDurationFast
                                            }
                                        }
                                    }
                                }

                                MouseArea {
                                    id: itemArea

                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: navItem.choose()
                                }
                            }
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.maximumHeight: 0
                }

                Rectangle {
                    objectName: "footerSeparator"
                    visible: root.showFooter
                    color: Theme.border
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }

                Item {
                    id: footerArea

                    objectName: "footerArea"
                    visible: root.showFooter
                    Layout.fillWidth: true
                    Layout.preferredHeight: childrenRect.height
                }
            }
        }

        Item {
            id: contentArea

            objectName: "contentArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
