pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts

// A page navigator for `total` items shown `pageSize` at a time. It pages nothing itself: its
// user shows the items from startItem to endItem and listens to pageChanged and to pageSize.
Item {
    id: root

    property int total: 0
    property int current: 1
    property int pageSize: 10
    property bool showSizeChanger: true
    // Part of the interface; there is no quick-jump field.
    property bool showQuickJumper: false
    property var pageSizeOptions: [10, 20, 50, 100]

    readonly property int totalPages: {
        var pages = Math.ceil(total / pageSize)
        return isFinite(pages) ? pages : 0
    }
    readonly property int startItem: (current - 1) * pageSize + 1
    readonly property int endItem: Math.min(current * pageSize, total)

    signal pageChanged(int page)

    // The page entries for `c` of `n` pages: numbers counted from 1 and the marker "...".
    function pageNumbersFor(c, n) {
        var entries = new Array()
        if (n <= 7) {
            for (var p = 1; p <= n; ++p)
                entries.push(p)
            return entries
        }
        entries.push(1)
        if (c > 3)
            entries.push("...")
        for (var q = Math.max(2, c - 1); q <= Math.min(n - 1, c + 1); ++q)
            entries.push(q)
        if (c < n - 2)
            entries.push("...")
        entries.push(n)
        return entries
    }

    function getPageNumbers() {
        return pageNumbersFor(current, totalPages)
    }

    // After a page chosen by keyboard the focus stays on the pagination: on the new current
    // page's entry, which the Repeater has just made.
    function _focusCurrentEntry() {
        // The current page's entry is the one whose page number is the current page.
        var pages = pageRepeater.model
        for (var i = 0; i < pageRepeater.count; ++i) {
            var entry = pageRepeater.itemAt(i)
            if (entry && pages[i] === root.current) {
                entry.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    function _goToByKeyboard(page) {
        _goTo(page)
        _focusCurrentEntry()
    }

    function _goTo(page) {
        if (page === current || page < 1 || page > totalPages)
            return
        current = page
        pageChanged(page)
    }

    Accessible.role: Accessible.Grouping
    Accessible.name: "Pagination"
    Accessible.description: "page " + root.current + " of " + root.totalPages

    implicitWidth: row.implicitWidth
    implicitHeight: Theme.buttonHeightMedium

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: Theme.spacingMedium

        Text {
            objectName: "totalLabel"
            visible: root.total > 0
            textFormat: Text.PlainText
            text: "共 " + root.total + " 项"
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            Layout.alignment: Qt.AlignVCenter
        }

        TYIconButton {
            objectName: "previousButton"
            buttonSize: TYIconButton.Size.Small
            iconSource: FluentIconGlyph.chevronLeftGlyph
            enabled: root.current > 1
            Layout.alignment: Qt.AlignVCenter
            onClicked: root._goTo(root.current - 1)
        }

        Item {
            objectName: "pageSlot"
            // Room for the entries as wide as their numbers make them (a million pages give
            // seven digits), at least the usual 300.
            Layout.preferredWidth: Math.max(300, pageRow.implicitWidth)
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignVCenter

            Row {
                id: pageRow

                anchors.centerIn: parent
                spacing: Theme.spacingSmall

                Repeater {
                    id: pageRepeater

                    objectName: "pageEntries"
                    model: root.getPageNumbers()

                    delegate: Rectangle {
                        id: entry

                        required property var modelData
                        readonly property bool isMarker: modelData === "..."
                        readonly property bool isCurrent: !isMarker && modelData === root.current
                        readonly property bool hovered: entryArea.containsMouse

                        objectName: "pageEntry"
                        width: isMarker ? 30 : Math.max(32, pageLabel.implicitWidth + 2 * Theme.spacingSmall)
                        Accessible.role: Accessible.Button
                        Accessible.name: isMarker ? "" : String(modelData)
                        Accessible.selected: isCurrent
                        Accessible.ignored: isMarker
                        height: 32
                        radius: Theme.radiusSmall
                        border.width: Theme.borderWidthThin
                        border.color: isCurrent ? Theme.primary : Theme.controlEdge
                        color: isCurrent ? Theme.primary
                             : !isMarker && hovered ? Theme.surfaceHover : Theme.surface
                        activeFocusOnTab: !isMarker

                        Keys.onPressed: function(event) {
                            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                // The entry is replaced while this runs: the pagination does it all.
                                if (!entry.isCurrent)
                                    root._goToByKeyboard(entry.modelData)
                                event.accepted = true
                            }
                        }

                        Behavior on color {
                            ColorAnimation {
                                duration: Theme.animationDurationFast
                            }
                        }

                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: Theme.radiusSmall + 3
                            color: "transparent"
                            border.width: Theme.borderWidthMedium
                            border.color: Theme.borderFocus
                            visible: entry.activeFocus
                        }

                        Text {
                            id: pageLabel

                            objectName: "label"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: String(entry.modelData)
                            color: entry.isCurrent ? Theme.textOn(Theme.primary) : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }

                        MouseArea {
                            id: entryArea

                            anchors.fill: parent
                            enabled: !entry.isMarker && !entry.isCurrent
                            hoverEnabled: enabled
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: root._goTo(entry.modelData)
                        }
                    }
                }
            }
        }

        TYIconButton {
            objectName: "nextButton"
            buttonSize: TYIconButton.Size.Small
            iconSource: FluentIconGlyph.chevronRightGlyph
            enabled: root.current < root.totalPages
            Layout.alignment: Qt.AlignVCenter
            onClicked: root._goTo(root.current + 1)
        }

        Row {
            objectName: "sizeChanger"
            visible: root.showSizeChanger
            spacing: Theme.spacingSmall
            Layout.alignment: Qt.AlignVCenter

            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "每页"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }

            TYComboBox {
                id: sizeBox

                objectName: "sizeBox"
                width: 80
                // Narrow: the chevron keeps to the right end, the number beside it.
                leftPadding: Theme.spacingSmall
                rightPadding: 12
                spacing: 0
                model: root.pageSizeOptions
                currentIndex: {
                    var options = root.pageSizeOptions || []
                    for (var i = 0; i < options.length; ++i) {
                        if (options[i] === root.pageSize)
                            return i
                    }
                    return -1
                }
                onCurrentValueChanged: {
                    var v = currentValue
                    if (v === undefined || v === null || v === "" || v === 0 || v === root.pageSize)
                        return
                    root.pageSize = v
                    root.current = 1
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: "条"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
        }

        Text {
            objectName: "rangeLabel"
            visible: root.total > 0
            textFormat: Text.PlainText
            text: root.startItem + "-" + root.endItem
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
