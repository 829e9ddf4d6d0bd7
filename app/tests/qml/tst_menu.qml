import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "Menu"
    width: 600
    height: 600
    visible: true
    when: windowShown

    Component {
        id: declaredMenu

        TYMenu {
            TYMenuItem {
                text: "First"
                iconText: FluentIconGlyph.editGlyph
            }

            Component {
                Rectangle {}
            }

            TYMenuSeparator {}

            TYMenuItem {
                text: "Remove"
                isDestructive: true
            }
        }
    }

    Component {
        id: emptyMenu

        TYMenu {}
    }

    Component {
        id: itemComponent

        TYMenuItem {}
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function rows(menu) {
        var result = []
        var children = menu.contentItem.children
        for (var i = 0; i < children.length; ++i)
            if (children[i].objectName === "menuRow")
                result.push(children[i])
        return result
    }

    function openMenu(menu) {
        menu.open()
        tryCompare(menu, "opened", true)
    }

    function test_declared_entries_skip_components() {
        var menu = createTemporaryObject(declaredMenu, testCase)
        compare(menu.menuItems.length, 3)
        compare(menu.menuItems[0].text, "First")
        compare(menu.menuItems[1].separator, true)
        compare(menu.menuItems[2].text, "Remove")
        openMenu(menu)
        // 36 + 4 + 1 + 4 + 36, and twice the padding.
        compare(menu.implicitHeight, 36 + 4 + 1 + 4 + 36 + 16)
        compare(menu.implicitWidth, 200)
    }

    function test_assigned_entries_win() {
        var a = createTemporaryObject(itemComponent, testCase, { text: "Only" })
        var menu = createTemporaryObject(declaredMenu, testCase, { menuItems: [a] })
        compare(menu.menuItems.length, 1)
        compare(menu.menuItems[0].text, "Only")
    }

    function test_empty_menu_height() {
        var menu = createTemporaryObject(emptyMenu, testCase)
        compare(menu.implicitHeight, 16)
    }

    function test_hiding_an_entry_closes_the_gap() {
        var a = createTemporaryObject(itemComponent, testCase, { text: "A" })
        var b = createTemporaryObject(itemComponent, testCase, { text: "B" })
        var c = createTemporaryObject(itemComponent, testCase, { text: "C" })
        var menu = createTemporaryObject(emptyMenu, testCase, { menuItems: [a, b, c] })
        openMenu(menu)
        var full = menu.implicitHeight
        compare(full, 3 * 36 + 2 * 4 + 16)
        b.visible = false
        tryCompare(menu, "implicitHeight", full - 40)
        compare(rows(menu)[2].y, 40)
        b.visible = true
        tryCompare(menu, "implicitHeight", full)
        compare(rows(menu)[1].y, 40)
        b.text = "Renamed"
        compare(findChild(rows(menu)[1], "text").text, "Renamed")
    }

    function test_click_rules_data() {
        return [
            { tag: "plain closes", props: { text: "Go" }, triggered: 1, staysOpen: false },
            { tag: "checkable does not toggle", props: { text: "Mode", checkable: true }, triggered: 1, staysOpen: false },
            { tag: "submenu keeps the menu open", props: { text: "More", hasSubmenu: true }, triggered: 1, staysOpen: true },
            { tag: "disabled does nothing", props: { text: "Off", enabled: false }, triggered: 0, staysOpen: true },
            { tag: "separator takes no click", props: { separator: true, text: "ignored" }, triggered: 0, staysOpen: true }
        ]
    }

    function test_click_rules(data) {
        var entry = createTemporaryObject(itemComponent, testCase, data.props)
        var menu = createTemporaryObject(emptyMenu, testCase, { menuItems: [entry] })
        var spy = createTemporaryObject(spyComponent, testCase, { target: entry, signalName: "triggered" })
        openMenu(menu)
        var row = rows(menu)[0]
        mouseClick(row, row.width / 2, row.height / 2)
        compare(spy.count, data.triggered)
        compare(entry.checked, false)
        if (data.staysOpen) {
            // A click that closes does so at once: the menu would no longer count as opened.
            verify(menu.opened)
        } else {
            tryCompare(menu, "visible", false)
        }
    }

    function test_plain_objects_and_slots() {
        var checked = createTemporaryObject(itemComponent, testCase, { text: "On", checkable: true, checked: true })
        var plain = { text: "Plain object" }
        var menu = createTemporaryObject(emptyMenu, testCase, { menuItems: [checked, plain], width: 220 })
        openMenu(menu)
        var r = rows(menu)
        compare(r[0].width, 220 - 16)
        var check = findChild(r[0], "check")
        verify(check.visible)
        compare(check.opacity, 1)
        compare(check.color, Theme.primary)
        compare(findChild(r[0], "text").width, r[0].width - 24 - 28)
        // A plain object without the other properties is an enabled command without slots.
        verify(!findChild(r[1], "icon").visible)
        verify(!findChild(r[1], "check").visible)
        compare(findChild(r[1], "text").width, r[1].width - 24)
        compare(r[1].height, 36)
    }

    function test_destructive_and_disabled_colours() {
        var entry = createTemporaryObject(itemComponent, testCase,
                                          { text: "Remove", iconText: FluentIconGlyph.deleteGlyph, isDestructive: true })
        var menu = createTemporaryObject(emptyMenu, testCase, { menuItems: [entry] })
        openMenu(menu)
        var row = rows(menu)[0]
        // A red that reads on the menu's fill.
        var red = findChild(row, "text").color
        verify(red.r > red.g && red.r > red.b)
        verify(Theme.contrastRatio(red, Theme.surfaceVariant) >= 4.5)
        compare(findChild(row, "icon").color, red)
        mouseMove(row, 20, 10)
        tryVerify(function() { return Math.abs(findChild(row, "hoverFill").color.a - 0.1) < 0.01 })
        entry.enabled = false
        tryCompare(findChild(row, "text"), "color", Theme.disabledText)
        tryCompare(findChild(row, "icon"), "color", Theme.disabledText)
        menu.close()
        tryCompare(menu, "visible", false)
    }

    function test_frame() {
        var menu = createTemporaryObject(emptyMenu, testCase)
        openMenu(menu)
        var frame = menu.background.children[0]
        compare(frame.color, Theme.surfaceVariant)
        compare(frame.border.color, Theme.borderHover)
        compare(frame.radius, 8)
        verify(frame.layer.effect !== null)
        compare(frame.layer.enabled, testCase.GraphicsInfo.api !== GraphicsInfo.Software)
        verify(menu.modal)
        verify(!menu.dim)
    }
}
