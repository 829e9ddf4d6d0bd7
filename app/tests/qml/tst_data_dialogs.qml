import QtQuick
import QtQuick.Layouts
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "AccordionDialogMessageBoxTableMenuStatusTipToggle"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component {
        id: accordionComponent

        TYAccordion {
            width: 300
            title: "Section"

            Rectangle {
                objectName: "inside"
                width: parent.width
                height: 80
            }
        }
    }

    Component {
        id: dialogComponent

        Item {
            anchors.fill: parent

            property alias dialog: dialog

            TYDialog {
                id: dialog

                title: "Edit"
                footer: [
                    TYButton { objectName: "footerOk"; text: "OK" },
                    TYButton { objectName: "footerCancel"; text: "Cancel" }
                ]

                Text { objectName: "body"; text: "Body" }
            }
        }
    }

    Component {
        id: boxComponent

        Item {
            anchors.fill: parent

            property alias box: box

            MouseArea {
                objectName: "behind"
                anchors.fill: parent
                property int clicks: 0
                onClicked: ++clicks
            }

            TYMessageBox { id: box }
        }
    }

    Component {
        id: tableComponent

        TYTable {
            width: 600
            height: 300
            columns: [{ title: "Name", role: "name", width: 200 }, { title: "Kind", role: "kind" }, { title: "Size", role: "size" }]
        }
    }

    ListModel {
        id: files

        ListElement { name: "a.txt"; kind: "text"; size: 12 }
        ListElement { name: "b.png"; kind: "image"; size: 4096 }
        ListElement { name: "c.zip"; kind: "archive"; size: 77 }
    }

    Component {
        id: contextHost

        Rectangle {
            width: 400
            height: 300

            property alias menu: menu

            TYContextMenu {
                id: menu

                TYMenuItem { text: "Copy" }
                TYMenuItem { text: "Paste" }
            }
        }
    }

    Component {
        id: statusComponent

        TYStatusBar {
            width: 500

            Text { objectName: "left"; text: "Ready" }
            Item { objectName: "filler"; Layout.fillWidth: true }
            Text { objectName: "right"; text: "100%" }
        }
    }

    Component { id: tipComponent; TYToolTip { text: "Hint" } }
    Component { id: toggleComponent; TYToggleButtonGroup {} }
    Component { id: spyComponent; SignalSpy {} }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    function findAll(item, name, out) {
        out = out || []
        for (var i = 0; i < item.children.length; ++i) {
            var c = item.children[i]
            if (c.objectName === name)
                out.push(c)
            findAll(c, name, out)
        }
        return out
    }

    function test_accordion() {
        var accordion = createTemporaryObject(accordionComponent, testCase)
        var body = findChild(accordion, "body")
        compare(body.height, 0)
        compare(findChild(accordion, "contentArea").width, 300 - 24)
        verify(!findChild(accordion, "glyph").visible)
        mouseClick(findChild(accordion, "header"))
        verify(accordion.expanded)
        tryCompare(body, "height", 80 + 24)
        compare(accordion.height, Theme.buttonHeightLarge + 104)
        keyClick(Qt.Key_Space)
        verify(!accordion.expanded, "the focused header toggles by keyboard")
        tryCompare(body, "height", 0)
        accordion.iconSource = FluentIconGlyph.settingsGlyph
        verify(findChild(accordion, "glyph").visible)
    }

    function test_dialog_show_hide_signals() {
        var host = createTemporaryObject(dialogComponent, testCase)
        var dialog = host.dialog
        var accepted = spy(dialog, "accepted")
        var rejected = spy(dialog, "rejected")
        var closed = spy(dialog, "closed")
        verify(!dialog.visible)
        compare(dialog.z, Theme.zIndexModal)
        dialog.show()
        verify(dialog.visible && dialog.showing)
        var panel = findChild(dialog, "panel")
        compare(panel.width, 400)
        compare(panel.height, 300)
        compare(findChild(dialog, "title").text, "Edit")
        compare(findChild(dialog, "body").parent, findChild(dialog, "contentArea"))
        verify(findChild(dialog, "footerBar").visible)
        compare(findChild(dialog, "footerOk").parent.parent, findChild(dialog, "footerBar"))
        // The content gets the panel less both bars (56 and 72) and 16 on every side.
        var area = findChild(dialog, "contentArea")
        compare([area.width, area.height], [400 - 32, 300 - 56 - 72 - 32])
        dialog.footer = []
        compare(area.height, 300 - 56 - 32, "without a footer the content reaches down")

        // A click on the panel stays there; one on the overlay hides the dialog.
        mouseClick(panel, 200, 150)
        verify(dialog.showing)
        mouseClick(dialog, 10, 10)
        verify(!dialog.showing)
        compare(closed.count, 1)

        dialog.closeOnOverlay = false
        dialog.show()
        mouseClick(dialog, 10, 10)
        verify(dialog.showing)
        dialog.accept()
        compare(accepted.count, 1)
        verify(!dialog.visible)
        dialog.show()
        dialog.reject()
        compare(rejected.count, 1)
        dialog.show()
        waitForRendering(dialog)
        mouseClick(findChild(dialog, "closeButton"))
        compare(closed.count, 2)
        dialog.show()
        keyClick(Qt.Key_Escape)
        compare(closed.count, 3)
    }

    function test_message_box_buttons_data() {
        return [
            { tag: "Ok", buttons: TYMessageBox.Buttons.Ok, shown: ["okButton"] },
            { tag: "OkCancel", buttons: TYMessageBox.Buttons.OkCancel, shown: ["okButton", "cancelButton"] },
            { tag: "YesNo", buttons: TYMessageBox.Buttons.YesNo, shown: ["yesButton", "noButton"] },
            { tag: "YesNoCancel", buttons: TYMessageBox.Buttons.YesNoCancel, shown: ["yesButton", "noButton", "cancelButton"] }
        ]
    }

    function test_message_box_buttons(data) {
        var host = createTemporaryObject(boxComponent, testCase)
        var box = host.box
        box.buttons = data.buttons
        box.show()
        waitForRendering(box)
        var names = ["yesButton", "noButton", "okButton", "cancelButton"]
        var visible = names.filter(function(n) { return findChild(box, n).visible })
        compare(visible, data.shown)
        // Left to right in that order.
        for (var i = 1; i < visible.length; ++i)
            verify(findChild(box, visible[i - 1]).x < findChild(box, visible[i]).x)
    }

    function test_message_box_answers() {
        var host = createTemporaryObject(boxComponent, testCase)
        var box = host.box
        compare(box.title, "提示")
        var order = []
        var names = ["accepted", "rejected", "yesClicked", "noClicked", "closed"]
        names.forEach(function(n) { box[n].connect(function() { order.push(n) }) })

        box.buttons = TYMessageBox.Buttons.YesNoCancel
        box.show()
        waitForRendering(box)
        mouseClick(findChild(box, "yesButton"))
        compare(order, ["yesClicked", "accepted", "closed"])
        verify(!box.visible)

        order = []
        box.show()
        waitForRendering(box)
        mouseClick(findChild(box, "noButton"))
        compare(order, ["noClicked", "closed"])
        order = []
        box.show()
        waitForRendering(box)
        mouseClick(findChild(box, "cancelButton"))
        compare(order, ["rejected", "closed"])

        // The overlay swallows clicks: nothing behind it is hit and the box stays.
        box.show()
        waitForRendering(box)
        mouseClick(box, 5, 5)
        compare(findChild(host, "behind").clicks, 0)
        verify(box.showing)

        box.primaryButtonText = "Go"
        box.secondaryButtonText = "Stop"
        compare(findChild(box, "yesButton").text, "Go")
        compare(findChild(box, "noButton").text, "Stop")
        compare(findChild(box, "cancelButton").text, "Stop")
        verify(!findChild(box, "detail").visible)
        box.detailMessage = "More"
        verify(findChild(box, "detail").visible)
        box.messageType = 42
        compare(findChild(box, "icon").text, FluentIconGlyph.infoGlyph)
        box.messageType = TYMessageBox.Type.Question
        compare(findChild(box, "icon").color, Theme.primary)
        compare(findChild(box, "box").width, 450)
    }

    function test_table_model_kinds_and_clicks() {
        var table = createTemporaryObject(tableComponent, testCase, { model: files })
        var clicks = spy(table, "rowClicked")
        waitForRendering(table)
        var rows = findAll(table, "row")
        compare(rows.length, 3)
        compare(findChild(rows[1], "cell").text, "b.png")
        compare(table.columnWidth(0), 200)
        fuzzyCompare(table.columnWidth(1), (table.width - 2) / 3, 0.01)
        compare(rows[1].color, Theme.surfaceVariant, "odd rows alternate")
        compare(rows[0].height, Theme.buttonHeightMedium)

        mouseClick(rows[2])
        compare(table.currentRow, 2)
        compare(clicks.count, 1)
        compare(clicks.signalArguments[0][0], 2)
        compare(clicks.signalArguments[0][1].name, "c.zip")
        compare(rows[2].color, Theme.surfaceHover)

        keyClick(Qt.Key_Up)
        compare(table.currentRow, 1)
        keyClick(Qt.Key_Return)
        compare(clicks.signalArguments[1][1].kind, "image")

        // A plain array is read by index; missing fields read empty.
        table.model = [{ name: "x" }, { name: "y", kind: "k" }]
        waitForRendering(table)
        rows = findAll(table, "row")
        compare(rows.length, 2)
        var cells = findAll(rows[0], "cell")
        compare(cells[0].text, "x")
        compare(cells[1].text, "")
        mouseClick(rows[1])
        compare(clicks.signalArguments[2][1].kind, "k")

        table.showHeader = false
        verify(!findChild(table, "header").visible)
        verify(!findChild(table, "sortGlyph").visible)
        table.showHeader = true
        table.sortable = true
        verify(findChild(table, "sortGlyph").visible)
    }

    function test_context_menu_opens_at_right_click() {
        var host = createTemporaryObject(contextHost, testCase)
        var menu = host.menu
        waitForRendering(host)
        mouseClick(host, 50, 60, Qt.LeftButton)
        verify(!menu.visible)
        mouseClick(host, 120, 80, Qt.RightButton)
        tryVerify(function() { return menu.opened })
        compare(menu.x, 120)
        compare(menu.y, 80)
        compare(menu.menuItems.length, 2)
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !menu.visible })
    }

    function test_status_bar_row() {
        var bar = createTemporaryObject(statusComponent, testCase)
        waitForRendering(bar)
        compare(bar.implicitHeight, Theme.buttonHeightMedium)
        compare(bar.color, Theme.surfaceVariant)
        compare(findChild(bar, "left").x, 0)
        var right = findChild(bar, "right")
        fuzzyCompare(right.x + right.width, 500 - 24, 1)
        verify(findChild(bar, "separator").visible)
        bar.showSeparator = false
        verify(!findChild(bar, "separator").visible)
    }

    function test_tool_tip_delay_and_timeout() {
        var tip = createTemporaryObject(tipComponent, testCase)
        compare(tip.delay, 500)
        compare(tip.timeout, 5000)
        tip.tipDelay = 100
        compare(tip.delay, 100)
        compare(tip.contentItem.wrapMode, Text.WordWrap)
        compare(tip.topPadding, 6)
        compare(tip.leftPadding, 12)
        tip.visible = true
        tryVerify(function() { return tip.opened }, 2000)
    }

    function test_toggle_group_values_data() {
        return [
            { tag: "texts", options: ["Day", "Week"], index: 1, value: "Week" },
            { tag: "object with value", options: [{ text: "One", value: 1 }, { text: "Two", value: 2 }], index: 1, value: 2 },
            { tag: "object without value", options: [{ text: "A" }, { text: "B", icon: FluentIconGlyph.homeGlyph }], index: 1, value: "B" }
        ]
    }

    function test_toggle_group_values(data) {
        var group = createTemporaryObject(toggleComponent, testCase, { options: data.options })
        var values = spy(group, "valueChanged")
        waitForRendering(group)
        compare(group.implicitWidth, 100 * data.options.length)
        var options = findAll(group, "option")
        mouseClick(options[data.index])
        compare(group.currentIndex, data.index)
        compare(values.count, 1)
        compare(values.signalArguments[0][0], data.value)
        mouseClick(options[data.index])
        compare(values.count, 2, "the highlighted option reports again")
    }

    function test_toggle_group_sizes_icons_keys() {
        var group = createTemporaryObject(toggleComponent, testCase, {
            options: ["a", { text: "b", icon: FluentIconGlyph.homeGlyph }, { text: "c", icon: "" }]
        })
        var values = spy(group, "valueChanged")
        compare(group.implicitHeight, Theme.buttonHeightMedium)
        group.buttonSize = TYToggleButtonGroup.Size.Small
        compare(group.implicitHeight, Theme.buttonHeightSmall)
        group.buttonSize = TYToggleButtonGroup.Size.Large
        compare(group.implicitHeight, Theme.buttonHeightLarge)
        waitForRendering(group)
        var options = findAll(group, "option")
        verify(!findChild(options[0], "glyph").visible)
        verify(findChild(options[1], "glyph").visible)
        verify(!findChild(options[2], "glyph").visible)

        group.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(group.currentIndex, 0, "moving the focus does not choose")
        keyClick(Qt.Key_Space)
        compare(group.currentIndex, 2)
        compare(values.signalArguments[0][0], "c")
    }
}
