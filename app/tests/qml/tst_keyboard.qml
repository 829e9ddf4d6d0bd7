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
}
