import QtQuick
import QtTest
import Tessaly 1.0

// The kit with the keyboard alone: modal overlays hold it, menus answer it, and no control is a
// dead end or a hidden stop.
TestCase {
    id: testCase

    name: "Keyboard"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: modalScene

        Item {
            property alias before: before
            property alias after: after
            property alias dialog: dialog
            property alias box: box
            property int backgroundClicks: 0

            anchors.fill: parent

            TYButton {
                id: before

                text: "Before"
                onClicked: parent.backgroundClicks++
            }

            TYButton {
                id: after

                y: 60
                text: "After"
                onClicked: parent.backgroundClicks++
            }

            TYDialog {
                id: dialog

                title: "Edit"
                footer: [
                    TYButton { text: "OK" },
                    TYButton { text: "Cancel" }
                ]

                TYTextField {
                    objectName: "field"
                    width: 200
                }
            }

            TYMessageBox {
                id: box

                title: "Question"
                message: "Go on?"
                buttons: TYMessageBox.Buttons.YesNoCancel
            }

            TYDialog {
                objectName: "emptyDialog"
                title: "Nothing to focus"
            }
        }
    }

    function holds(outer, item) {
        for (var p = item; p; p = p.parent) {
            if (p === outer)
                return true
        }
        return false
    }

    function test_modal_holds_the_keyboard_data() {
        return [{ tag: "dialog", modal: "dialog" }, { tag: "message box", modal: "box" },
                { tag: "dialog without controls", modal: "emptyDialog" }]
    }

    function test_modal_holds_the_keyboard(data) {
        var scene = createTemporaryObject(modalScene, testCase)
        var modal = data.modal === "emptyDialog" ? findChild(scene, "emptyDialog") : scene[data.modal]
        scene.before.forceActiveFocus()
        modal.showing = true
        tryVerify(function() { return holds(modal, testCase.Window.activeFocusItem) }, 1000, "focus moves in")
        var seen = []
        for (var i = 0; i < 7; ++i) {
            keyClick(Qt.Key_Tab)
            verify(holds(modal, testCase.Window.activeFocusItem), "Tab " + (i + 1) + " left the overlay")
            if (seen.indexOf(testCase.Window.activeFocusItem) < 0)
                seen.push(testCase.Window.activeFocusItem)
        }
        for (var j = 0; j < 7; ++j) {
            keyClick(Qt.Key_Tab, Qt.ShiftModifier)
            verify(holds(modal, testCase.Window.activeFocusItem), "Shift+Tab " + (j + 1) + " left the overlay")
        }
        // Tab visits the controls inside: the field and two buttons, or the three answers.
        compare(seen.length, data.modal === "emptyDialog" ? 1 : 3)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Space)
        compare(scene.backgroundClicks, 0)
        modal.showing = false
        tryCompare(scene.before, "activeFocus", true)
    }

    Component {
        id: openDialogComponent

        TYDialog {
            showing: true

            TYTextField {
                objectName: "field"
            }
        }
    }

    // A dialog created already showing takes the focus all the same.
    function test_dialog_shown_from_the_start() {
        var dialog = createTemporaryObject(openDialogComponent, testCase)
        tryVerify(function() { return holds(dialog, testCase.Window.activeFocusItem) })
    }

    function test_dialog_escape_closes_and_gives_focus_back() {
        var scene = createTemporaryObject(modalScene, testCase)
        scene.after.forceActiveFocus()
        scene.dialog.show()
        tryVerify(function() { return holds(scene.dialog, testCase.Window.activeFocusItem) })
        keyClick(Qt.Key_Escape)
        compare(scene.dialog.showing, false)
        tryCompare(scene.after, "activeFocus", true)
    }

    Component {
        id: menuScene

        Item {
            property alias opener: opener
            property alias menu: menu
            property var ran: []

            anchors.fill: parent

            TYButton {
                id: opener

                text: "Menu"
            }

            TYMenu {
                id: menu

                y: 50
                menuItems: [
                    { text: "Copy", triggered: function() { ran.push("Copy") } },
                    { separator: true },
                    { text: "Gone", enabled: false, triggered: function() { ran.push("Gone") } },
                    { text: "Hidden", visible: false },
                    { text: "Paste", triggered: function() { ran.push("Paste") } }
                ]
            }
        }
    }

    function test_menu_keys() {
        var scene = createTemporaryObject(menuScene, testCase)
        scene.opener.forceActiveFocus()
        scene.menu.open()
        tryCompare(scene.menu, "opened", true)
        verify(holds(scene.menu.contentItem, testCase.Window.activeFocusItem), "the open menu takes the keyboard")
        var steps = [[Qt.Key_Down, 0], [Qt.Key_Down, 4], [Qt.Key_Down, 0], [Qt.Key_Up, 4], [Qt.Key_Home, 0],
                     [Qt.Key_End, 4]]
        for (var i = 0; i < steps.length; ++i) {
            keyClick(steps[i][0])
            compare(scene.menu.currentIndex, steps[i][1], "step " + i)
        }
        keyClick(Qt.Key_Return)
        compare(scene.ran, ["Paste"])
        tryCompare(scene.menu, "visible", false)
        tryCompare(scene.opener, "activeFocus", true)

        scene.menu.open()
        tryCompare(scene.menu, "opened", true)
        compare(scene.menu.currentIndex, -1)
        keyClick(Qt.Key_Return)
        compare(scene.ran, ["Paste"], "Enter with no row chosen runs nothing")
        keyClick(Qt.Key_Escape)
        tryCompare(scene.menu, "visible", false)
        tryCompare(scene.opener, "activeFocus", true)
    }

    Component {
        id: textAreaScene

        Column {
            property alias before: before
            property alias area: area
            property alias after: after

            TYTextField { id: before }
            TYTextArea { id: area }
            TYTextField { id: after }
        }
    }

    function test_text_area_tab_types_and_ctrl_tab_leaves() {
        var scene = createTemporaryObject(textAreaScene, testCase)
        scene.area.textArea.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        compare(scene.area.text, "\t")
        verify(scene.area.textArea.activeFocus)
        keyClick(Qt.Key_Tab, Qt.ControlModifier)
        verify(scene.after.activeFocus, "Ctrl+Tab moves on")
        scene.area.textArea.forceActiveFocus()
        keyClick(Qt.Key_Tab, Qt.ControlModifier | Qt.ShiftModifier)
        verify(scene.before.activeFocus, "Ctrl+Shift+Tab moves back")
        compare(scene.area.text, "\t")
    }

    Component {
        id: tableComponent

        TYTable {
            width: 400
            height: 36 * 6
            columns: [{ title: "Name", role: "name" }]
        }
    }

    function test_table_keys() {
        var records = []
        for (var i = 0; i < 1000; ++i)
            records.push({ name: "Row " + i })
        var table = createTemporaryObject(tableComponent, testCase)
        table.model = records
        // An array model is read in place, never copied per row.
        verify(table.rowData(500) === records[500])
        table.forceActiveFocus()
        var page = table._pageRows
        verify(page >= 4)
        var steps = [[Qt.Key_Down, 0], [Qt.Key_PageDown, page], [Qt.Key_PageDown, 2 * page], [Qt.Key_PageUp, page],
                     [Qt.Key_End, 999], [Qt.Key_PageDown, 999], [Qt.Key_Home, 0], [Qt.Key_PageUp, 0]]
        for (var s = 0; s < steps.length; ++s) {
            keyClick(steps[s][0])
            compare(table.currentRow, steps[s][1], "step " + s)
        }
        keyClick(Qt.Key_End)
        var rows = findChild(table, "rows")
        tryVerify(function() { return rows.itemAtIndex(999) !== null }, 1000, "End shows the last row")
    }

    Component {
        id: accordionScene

        Column {
            property alias accordion: accordion
            property alias inside: inside
            property alias after: after

            TYAccordion {
                id: accordion

                width: 300
                title: "Section"
                expanded: true

                TYTextField {
                    id: inside

                    width: 200
                }
            }

            TYTextField { id: after }
        }
    }

    function test_collapsed_accordion_leaves_the_tab_chain() {
        var scene = createTemporaryObject(accordionScene, testCase)
        var header = findChild(scene.accordion, "header")
        header.forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(scene.inside.activeFocus, "an open section's content takes Tab")
        scene.accordion.expanded = false
        verify(header.activeFocus, "folding away the focused content gives the focus to the header")
        tryVerify(function() { return !scene.inside.visible || findChild(scene.accordion, "body").height === 0 })
        tryCompare(findChild(scene.accordion, "body"), "visible", false)
        keyClick(Qt.Key_Tab)
        verify(scene.after.activeFocus, "Tab skips the folded content")
        keyClick(Qt.Key_A)
        compare(scene.inside.text, "")
    }

    Component {
        id: paginationComponent

        TYPagination {
            total: 1000
            showSizeChanger: false
        }
    }

    function test_pagination_keeps_focus() {
        var pagination = createTemporaryObject(paginationComponent, testCase)
        waitForRendering(pagination)
        var entries = findChild(pagination, "pageEntries")
        var target = null
        for (var i = 0; i < entries.count; ++i) {
            if (entries.itemAt(i).modelData === 2)
                target = entries.itemAt(i)
        }
        target.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        compare(pagination.current, 2)
        tryVerify(function() { return testCase.Window.activeFocusItem.objectName === "pageEntry" })
        var focused = testCase.Window.activeFocusItem
        verify(focused && focused.objectName === "pageEntry" && focused.modelData === 2,
               "the focus stays on the chosen page")
        keyClick(Qt.Key_Tab)
        focused = testCase.Window.activeFocusItem
        verify(focused && focused.objectName === "pageEntry" && focused.modelData === 3, "Tab goes on to the next page")
    }

    // A million items make seven-digit page numbers: every entry is as wide as its number.
    function test_pagination_with_a_million_items() {
        var pagination = createTemporaryObject(paginationComponent, testCase, { total: 10000000, current: 500000 })
        waitForRendering(pagination)
        var entries = findChild(pagination, "pageEntries")
        verify(entries.count >= 5)
        var right = -1
        for (var i = 0; i < entries.count; ++i) {
            var entry = entries.itemAt(i)
            var label = findChild(entry, "label")
            verify(label.implicitWidth <= entry.width, "page " + entry.modelData + " is wider than its entry")
            var box = entry.mapToItem(pagination, 0, 0)
            verify(box.x > right, "entries overlap")
            right = box.x + entry.width
        }
        var slot = findChild(pagination, "pageSlot")
        verify(slot.width >= slot.children[0].implicitWidth)
    }

    Component {
        id: pickerComponent

        TYDateTimePicker {
            selectedDate: new Date(2025, 0, 30)
        }
    }

    function test_date_picker_day_by_keyboard() {
        var picker = createTemporaryObject(pickerComponent, testCase)
        var changes = []
        picker.dateChanged.connect(function(d) { changes.push(d) })
        findChild(picker, "fieldFocus").forceActiveFocus()
        keyClick(Qt.Key_Space)
        var calendar = findChild(picker, "calendar")
        tryCompare(calendar, "opened", true)
        // From 30 January: a week on is 6 February (the month follows), a month on 6 March, a
        // day back 5 March.
        keyClick(Qt.Key_Down)
        compare(picker.currentMonth, 1)
        keyClick(Qt.Key_PageDown)
        keyClick(Qt.Key_Left)
        compare(picker.currentMonth, 2)
        // The day the keyboard is on carries the focus mark.
        var marked = []
        function walk(item) {
            if (item.objectName === "dayCell" && findChild(item, "focusRing").visible)
                marked.push(item.modelData.day)
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(calendar.contentItem)
        compare(marked, [5])
        keyClick(Qt.Key_Return)
        compare(changes.length, 1)
        compare(changes[0].getFullYear(), 2025)
        compare(changes[0].getMonth(), 2)
        compare(changes[0].getDate(), 5)
        tryCompare(calendar, "visible", false)
    }

    Component {
        id: ratingComponent

        TYRating {
            count: 5
        }
    }

    // Keys step from the value as shown, so a value outside the stars ends within them.
    function test_rating_keys_stay_in_bounds_data() {
        return [
            { tag: "above, Left", value: 7, key: Qt.Key_Left, expected: 4 },
            { tag: "above, Right", value: 7, key: Qt.Key_Right, expected: 5 },
            { tag: "below, Left", value: -3, key: Qt.Key_Left, expected: 0 },
            { tag: "below, Right", value: -3, key: Qt.Key_Right, expected: 1 },
            { tag: "half, Left", value: 2.5, key: Qt.Key_Left, expected: 2 },
            { tag: "half, Right", value: 2.5, key: Qt.Key_Right, expected: 3 }
        ]
    }

    function test_rating_keys_stay_in_bounds(data) {
        var rating = createTemporaryObject(ratingComponent, testCase, { value: data.value })
        rating.forceActiveFocus()
        keyClick(data.key)
        compare(rating.value, data.expected)
    }

    Component {
        id: focusScene

        Column {
            spacing: 8

            TYButton { text: "Button" }
            TYIconButton { iconSource: FluentIconGlyph.cancelGlyph }
            TYCheckBox { text: "Check" }
            TYRadioButton { text: "Radio" }
            TYSwitch { text: "Switch" }
            TYSlider {}
            TYComboBox { model: ["One", "Two"] }
            TYChip { text: "Chip" }
            TYRating {}
            TYAccordion { width: 200; title: "Section" }
            TYTabBar { TYTabButton { text: "Tab" } }
        }
    }

    // Every stop of Tab shows the same mark: a visible item called focusRing inside the control.
    function test_every_stop_shows_the_focus_mark() {
        var scene = createTemporaryObject(focusScene, testCase)
        scene.children[0].forceActiveFocus(Qt.TabFocusReason)
        var missing = []
        for (var i = 0; i < 12; ++i) {
            var item = testCase.Window.activeFocusItem
            var control = item
            var ring = null
            for (var up = item; up && up !== scene && !ring; up = up.parent) {
                ring = findVisibleRing(up)
                control = up
            }
            if (!ring)
                missing.push(String(item))
            keyClick(Qt.Key_Tab)
        }
        compare(missing, [])
    }

    function findVisibleRing(item) {
        if (!item || !item.visible)
            return null
        if (item.objectName === "focusRing")
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = findVisibleRing(kids[i])
            if (found)
                return found
        }
        if (item.background && item.background.parent !== item) {
            return findVisibleRing(item.background)
        }
        return null
    }
}
