pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls

// A table of records: a header row of column titles and one row per record of the model. A model
// with get() (a ListModel) is read by get(row), a plain array by index. While the table has the
// focus, Up and Down move the current row, PageUp and PageDown by a screenful, Home and End to
// the first and the last, and Return reports it as clicked.
FocusScope {
    id: root

    property var columns: []
    // Kept here as given: the list view's own model property hands out a fresh copy of an array
    // on every read, which made each row's lookup cost the whole array.
    property var model: null
    property bool showHeader: true
    property bool showBorder: true
    property bool alternatingRowColors: true
    property bool sortable: false
    property int currentRow: -1
    readonly property int rowSpacing: 0
    readonly property int rowCount: list.count

    signal rowClicked(int row, var rowData)

    function rowData(row) {
        var m = model
        if (m === null || m === undefined || row < 0)
            return undefined
        if (typeof m.get === "function")
            return m.get(row)
        return m[row]
    }

    function cellText(record, role) {
        if (record === null || record === undefined)
            return ""
        var v = record[role]
        return v === undefined || v === null ? "" : String(v)
    }

    // The width of column `index`: its own, or an equal share of the row.
    function columnWidth(index) {
        var n = columns ? columns.length : 0
        if (n === 0)
            return 0
        var c = columns[index]
        if (c && c.width !== undefined && c.width !== null)
            return c.width
        return (list.width - rowSpacing * (n - 1)) / n
    }

    function clickRow(row) {
        currentRow = row
        rowClicked(row, rowData(row))
    }

    implicitWidth: 600
    implicitHeight: 400
    activeFocusOnTab: true

    // Rows of one screenful of the list, at least one.
    readonly property int _pageRows: Math.max(1, Math.floor(list.height / Theme.buttonHeightMedium))

    function _moveTo(row) {
        currentRow = Math.max(0, Math.min(list.count - 1, row))
        list.positionViewAtIndex(currentRow, ListView.Contain)
    }

    Accessible.role: Accessible.Table
    Accessible.name: columns && columns.length > 0 ? columns.map(function(c) { return c && c.title ? c.title : "" }).join(", ") : ""
    Accessible.description: rowCount + " rows"

    Keys.onPressed: function(event) {
        if (list.count === 0)
            return
        switch (event.key) {
        case Qt.Key_Down:
            if (currentRow >= list.count - 1)
                return
            _moveTo(currentRow + 1)
            break
        case Qt.Key_Up:
            if (currentRow <= 0)
                return
            _moveTo(currentRow - 1)
            break
        case Qt.Key_PageDown:
            _moveTo(currentRow + _pageRows)
            break
        case Qt.Key_PageUp:
            _moveTo(currentRow - _pageRows)
            break
        case Qt.Key_Home:
            _moveTo(0)
            break
        case Qt.Key_End:
            _moveTo(list.count - 1)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (currentRow < 0)
                return
            clickRow(currentRow)
            break
        default:
            return
        }
        event.accepted = true
    }

    Rectangle {
        id: frame

        anchors.fill: parent
        color: Theme.surface
        radius: Theme.radiusSmall
        border.width: root.showBorder ? Theme.borderWidthThin : 0
        border.color: root.activeFocus ? Theme.borderFocus : Theme.border
        clip: true

        Rectangle {
            id: header

            objectName: "header"
            x: frame.border.width
            y: frame.border.width
            width: parent.width - 2 * frame.border.width
            height: root.showHeader ? Theme.buttonHeightMedium : 0
            visible: root.showHeader
            color: Theme.surfaceVariant

            Row {
                anchors.fill: parent
                spacing: root.rowSpacing

                Repeater {
                    model: root.columns

                    delegate: Item {
                        id: headerColumn

                        required property int index
                        required property var modelData

                        width: root.columnWidth(index)
                        height: header.height

                        Text {
                            objectName: "headerCell"
                            anchors.left: parent.left
                            anchors.leftMargin: Theme.spacingMedium
                            anchors.right: sortGlyph.visible ? sortGlyph.left : parent.right
                            anchors.rightMargin: Theme.spacingSmall
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: headerColumn.modelData && headerColumn.modelData.title !== undefined ? String(headerColumn.modelData.title) : ""
                            elide: Text.ElideRight
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            font.weight: Theme.fontWeightDemiBold
                        }

                        Text {
                            id: sortGlyph

                            objectName: "sortGlyph"
                            visible: root.sortable
                            anchors.right: parent.right
                            anchors.rightMargin: Theme.spacingSmall
                            anchors.verticalCenter: parent.verticalCenter
                            textFormat: Text.PlainText
                            text: FluentIconGlyph.sortGlyph
                            color: Theme.textMuted
                            font.family: Theme.iconFontFamily
                            font.pixelSize: 12
                        }
                    }
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        ListView {
            id: list

            objectName: "rows"
            model: root.model
            x: frame.border.width
            y: header.y + header.height
            width: parent.width - 2 * frame.border.width
            height: parent.height - y - frame.border.width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: TYScrollBar {}

            delegate: Rectangle {
                id: rowItem

                required property int index
                readonly property var record: root.rowData(index)

                objectName: "row"
                Accessible.role: Accessible.Row
                Accessible.name: root.columns.map(function(c) { return root.cellText(rowItem.record, c ? c.role : "") }).join(", ")
                Accessible.selected: index === root.currentRow
                width: list.width
                height: Theme.buttonHeightMedium
                color: index === root.currentRow ? Theme.surfaceHover
                     : rowArea.containsMouse ? Qt.rgba(Theme.surfaceHover.r, Theme.surfaceHover.g, Theme.surfaceHover.b, 0.6)
                     : root.alternatingRowColors && index % 2 === 1 ? Theme.surfaceVariant
                     : "transparent"

                Row {
                    anchors.fill: parent
                    spacing: root.rowSpacing

                    Repeater {
                        model: root.columns

                        delegate: Text {
                            required property int index
                            required property var modelData

                            objectName: "cell"
                            width: root.columnWidth(index)
                            height: rowItem.height
                            leftPadding: Theme.spacingMedium
                            rightPadding: Theme.spacingSmall
                            verticalAlignment: Text.AlignVCenter
                            textFormat: Text.PlainText
                            text: root.cellText(rowItem.record, modelData ? modelData.role : "")
                            elide: Text.ElideRight
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                        }
                    }
                }

                MouseArea {
                    id: rowArea

                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        root.forceActiveFocus(Qt.MouseFocusReason)
                        root.clickRow(rowItem.index)
                    }
                }
            }
        }
    }
}
