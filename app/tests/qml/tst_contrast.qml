import QtQuick
import QtTest
import Tessaly 1.0

// Every pair of colours the kit puts one on another, in all six themes: text on its fill at
// 4.5:1 at least, glyphs and control edges on what they sit on at 3:1. The pairs are read from
// live components, so a component that combines two roles badly fails here.
TestCase {
    id: testCase

    name: "Contrast"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component { id: buttonComponent; TYButton { text: "Go" } }
    Component { id: toastComponent; TYToast {} }
    Component { id: badgeComponent; TYBadge { count: 5 } }
    Component { id: chipComponent; TYChip { text: "Tag" } }
    Component { id: avatarComponent; TYAvatar { name: "Ada Lovelace" } }
    Component { id: paginationComponent; TYPagination { total: 100 } }
    Component { id: toggleComponent; TYToggleButtonGroup { options: ["A", "B"] } }
    Component { id: switchComponent; TYSwitch {} }
    Component { id: checkComponent; TYCheckBox {} }
    Component { id: navComponent; TYNavigationView { width: 400; height: 300; menuItems: [{ text: "One" }] } }
    Component { id: tabComponent; TYTabBar { TYTabButton { text: "One" } } }
    Component { id: barComponent; TYAnnouncementBar { text: "News" } }
    Component { id: dialogComponent; TYDialog {} }
    Component { id: pickerComponent; TYDateTimePicker { showTime: true; selectedDate: new Date(2025, 2, 10, 7, 30) } }
    Component { id: comboComponent; TYComboBox { model: ["One", "Two", "Three"]; currentIndex: 1 } }
    Component { id: listItemComponent; TYListItem { text: "Title"; subtitle: "Subtitle"; trailing: "Now" } }
    Component { id: breadcrumbComponent; TYBreadcrumb { items: ["Home", "Here"] } }
    Component { id: radioComponent; TYRadioButton { text: "Radio" } }
    Component { id: fieldComponent; TYTextField { text: "Field" } }
    Component {
        id: menuComponent
        TYMenu { TYMenuItem { text: "Disconnect"; isDestructive: true } }
    }
    Component { id: confirmationComponent; TrustConfirmationDialog {} }

    readonly property var themes: [Theme.ThemeType.FluentDark, Theme.ThemeType.FluentLight, Theme.ThemeType.NordDark,
                                   Theme.ThemeType.DraculaDark, Theme.ThemeType.MonokaiDark, Theme.ThemeType.SolarizedLight]
    property var failures: []

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function check(what, fg, bg, minimum) {
        var ratio = Theme.contrastRatio(fg, bg)
        if (ratio < minimum)
            failures.push(Theme.currentThemeName + ": " + what + " " + fg + " on " + bg + " is "
                          + ratio.toFixed(2) + ":1, below " + minimum + ":1")
    }

    function eachTheme(body) {
        failures = []
        for (var i = 0; i < themes.length; ++i) {
            Theme.currentTheme = themes[i]
            // Colours animate into a new theme: the checks must hold once they have arrived, so
            // they are read again until they do (or five seconds have passed: a real failure).
            var until = Date.now() + 5000
            for (;;) {
                var before = failures.length
                body()
                if (failures.length === before || Date.now() > until)
                    break
                failures.splice(before, failures.length - before)
                wait(20)
            }
        }
        compare(failures, [])
    }

    function test_theme_text_on_surfaces() {
        eachTheme(function() {
            var grounds = ["background", "surface", "surfaceVariant", "surfaceHover"]
            for (var g = 0; g < grounds.length; ++g)
                check("text on " + grounds[g], Theme.text, Theme[grounds[g]], 4.5)
            for (var h = 0; h < 3; ++h)
                check("secondary text on " + grounds[h], Theme.textMuted, Theme[grounds[h]], 4.5)
        })
    }

    function test_control_edges() {
        eachTheme(function() {
            var grounds = ["background", "surface"]
            for (var g = 0; g < grounds.length; ++g) {
                check("control edge on " + grounds[g], Theme.controlEdge, Theme[grounds[g]], 3)
                check("hovered control edge on " + grounds[g], Theme.controlEdgeHover, Theme[grounds[g]], 3)
            }
        })
    }

    function test_buttons() {
        var types = [TYButton.Type.Primary, TYButton.Type.Secondary, TYButton.Type.Danger, TYButton.Type.Success, TYButton.Type.Ghost]
        var buttons = types.map(function(t) { return createTemporaryObject(buttonComponent, testCase, { buttonType: t }) })
        eachTheme(function() {
            for (var i = 0; i < buttons.length; ++i) {
                var b = buttons[i]
                var label = findChild(b, "label")
                var fill = b._onSurface ? Theme.surface : b._backgroundColor
                check("button " + i + " label", label.color, fill, 4.5)
                if (b._onSurface) {
                    check("button " + i + " edge on a card", b.background.border.color, Theme.surface, 3)
                    check("button " + i + " edge on the window", b.background.border.color, Theme.background, 3)
                }
            }
        })
    }

    function test_toasts_badges_chips_avatars() {
        var toasts = [0, 1, 2, 3].map(function(t) {
            var toast = createTemporaryObject(toastComponent, testCase)
            toast.toastType = t
            return toast
        })
        var badges = [0, 1, 2, 3, 4].map(function(t) { return createTemporaryObject(badgeComponent, testCase, { badgeType: t }) })
        var chips = []
        for (var t = 0; t < 6; ++t) {
            chips.push(createTemporaryObject(chipComponent, testCase, { chipType: t }))
            chips.push(createTemporaryObject(chipComponent, testCase, { chipType: t, outlined: true }))
        }
        var avatar = createTemporaryObject(avatarComponent, testCase)
        eachTheme(function() {
            toasts.forEach(function(toast, i) {
                check("toast " + i + " text", toast._textColor, toast._boxColor, 4.5)
            })
            badges.forEach(function(badge, i) {
                check("badge " + i + " text", findChild(badge, "label").color, badge.fillColor, 4.5)
            })
            chips.forEach(function(chip, i) {
                check("chip " + i + " text", findChild(chip, "label").color, chip._effectiveFill, 4.5)
                check("chip " + i + " text on a card", findChild(chip, "label").color, chip._cardFill, 4.5)
            })
            check("avatar initials", findChild(avatar, "initials").color, avatar.backgroundColor, 4.5)
        })
    }

    function test_selection_fills() {
        var pagination = createTemporaryObject(paginationComponent, testCase)
        var toggle = createTemporaryObject(toggleComponent, testCase)
        var offSwitch = createTemporaryObject(switchComponent, testCase)
        var onSwitch = createTemporaryObject(switchComponent, testCase, { checked: true })
        var checked = createTemporaryObject(checkComponent, testCase, { checked: true })
        var unchecked = createTemporaryObject(checkComponent, testCase)
        waitForRendering(pagination)
        var current = findChild(pagination, "pageEntry")
        var selected = findChild(toggle, "option")
        eachTheme(function() {
            check("current page number", findChild(current, "label").color, Theme.primary, 4.5)
            check("page entry edge", Theme.controlEdge, Theme.surface, 3)
            check("chosen toggle option", findChild(selected, "label").color, Theme.primary, 4.5)
            check("switch knob, off", findChild(offSwitch, "knob").color, Theme.surface, 3)
            check("switch knob, on", findChild(onSwitch, "knob").color, Theme.primary, 3)
            check("switch track edge, off", offSwitch.indicator.border.color, Theme.surface, 3)
            check("check mark", checked._markColor, Theme.primary, 3)
            check("check box edge", unchecked.indicator.border.color, Theme.surface, 3)
        })
    }

    function test_accent_text() {
        var nav = createTemporaryObject(navComponent, testCase)
        var tabs = createTemporaryObject(tabComponent, testCase)
        var bar = createTemporaryObject(barComponent, testCase)
        waitForRendering(nav)
        var item = findChild(nav, "navItem")
        eachTheme(function() {
            check("selected navigation label", item.contentColor, Theme.surfaceVariant, 4.5)
            check("checked tab label", tabs.itemAt(0)._contentColor, Theme.surfaceHover, 4.5)
            check("announcement link", findChild(bar, "message").linkColor, bar.color, 4.5)
            check("announcement text", findChild(bar, "message").color, bar.color, 4.5)
            check("today in the calendar", Theme.accentTextOn(Theme.over(Theme.primary, 0.1, Theme.surface)),
                  Theme.over(Theme.primary, 0.1, Theme.surface), 4.5)
            check("selected day", Theme.textOn(Theme.primary), Theme.primary, 4.5)
            check("dialog close glyph under the pointer", Theme.textOn(Theme.error), Theme.error, 4.5)
        })
    }

    // A disabled control stays legible: its text at 4.5:1 on what it is drawn on.
    function test_disabled_states() {
        var types = [TYButton.Type.Primary, TYButton.Type.Secondary, TYButton.Type.Danger, TYButton.Type.Success, TYButton.Type.Ghost]
        var buttons = types.map(function(t) {
            return createTemporaryObject(buttonComponent, testCase, { buttonType: t, enabled: false })
        })
        var check = createTemporaryObject(checkComponent, testCase, { enabled: false, text: "Off" })
        var radio = createTemporaryObject(radioComponent, testCase, { enabled: false })
        var sw = createTemporaryObject(switchComponent, testCase, { enabled: false, text: "Off" })
        var field = createTemporaryObject(fieldComponent, testCase, { enabled: false })
        var item = createTemporaryObject(listItemComponent, testCase, { enabled: false })
        eachTheme(function() {
            buttons.forEach(function(b, i) {
                testCase.check("disabled button " + i + " label", findChild(b, "label").color, b._backgroundColor, 4.5)
            })
            var grounds = ["background", "surface"]
            for (var g = 0; g < grounds.length; ++g) {
                testCase.check("disabled check box label on " + grounds[g], check.contentItem.color, Theme[grounds[g]], 4.5)
                testCase.check("disabled radio label on " + grounds[g], radio.contentItem.color, Theme[grounds[g]], 4.5)
                testCase.check("disabled switch label on " + grounds[g], sw.contentItem.color, Theme[grounds[g]], 4.5)
            }
            testCase.check("disabled field text", field.color, Theme.surfaceVariant, 4.5)
            testCase.check("disabled list row title", findChild(item, "title").color, item._fill, 4.5)
        })
    }

    // Rows of drop-down lists (the date picker's hours and minutes among them), list rows and the
    // current crumb, in each of their states.
    function test_lists_and_crumbs() {
        var combo = createTemporaryObject(comboComponent, testCase)
        var picker = createTemporaryObject(pickerComponent, testCase)
        var item = createTemporaryObject(listItemComponent, testCase)
        var highlighted = createTemporaryObject(listItemComponent, testCase, { highlighted: true })
        var crumbs = createTemporaryObject(breadcrumbComponent, testCase)
        var crumbsOnCard = createTemporaryObject(breadcrumbComponent, testCase)
        crumbsOnCard.backdrop = Qt.binding(function() { return Theme.surface })
        picker.open()
        var calendar = findChild(picker, "calendar")
        tryCompare(calendar, "opened", true)
        var hourBox = findChild(calendar.contentItem, "hourBox")
        var boxes = [[combo, "combo box"], [hourBox, "hour list"]]
        eachTheme(function() {
            for (var b = 0; b < boxes.length; ++b) {
                var box = boxes[b][0]
                box.popup.open()
                tryCompare(box.popup, "opened", true)
                var list = box.popup.contentItem
                list.positionViewAtBeginning()
                tryVerify(function() { return list.itemAtIndex(0) !== null })
                var rows = [list.itemAtIndex(0)]
                list.positionViewAtIndex(box.currentIndex, ListView.Contain)
                tryVerify(function() { return list.itemAtIndex(box.currentIndex) !== null })
                rows.push(list.itemAtIndex(box.currentIndex))
                for (var r = 0; r < rows.length; ++r) {
                    var row = rows[r]
                    verify(row, boxes[b][1] + " row " + r)
                    var fill = row.background.color.a > 0 ? row.background.color : Theme.surface
                    testCase.check(boxes[b][1] + (row.highlighted ? " highlighted" : "") + " row", row.contentItem.color, fill, 4.5)
                }
                // The current row shows without the pointer on it.
                compare(rows[1].highlighted, true, boxes[b][1] + ": the current row is marked")
                box.popup.close()
                tryCompare(box.popup, "visible", false)
            }
            testCase.check("list row subtitle", findChild(item, "subtitle").color, item._fill, 4.5)
            testCase.check("highlighted list row subtitle", findChild(highlighted, "subtitle").color, highlighted._fill, 4.5)
            testCase.check("highlighted list row trailing text", findChild(highlighted, "trailing").color, highlighted._fill, 4.5)
            var current = findAll(crumbs, "crumbText")[1]
            testCase.check("current crumb", current.color, Theme.background, 4.5)
            testCase.check("current crumb on a card", findAll(crumbsOnCard, "crumbText")[1].color, Theme.surface, 4.5)
        })
    }

    function findAll(root, name) {
        var found = []
        function walk(item) {
            if (!item)
                return
            if (item.objectName === name)
                found.push(item)
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(root)
        return found
    }

    // The one focus mark of the kit shows at 3:1 on the window and on a card.
    function test_focus_mark() {
        eachTheme(function() {
            testCase.check("focus ring on the window", Theme.borderFocus, Theme.background, 3)
            testCase.check("focus ring on a card", Theme.borderFocus, Theme.surface, 3)
        })
    }

    // The session window's own colours: the destructive menu rows at rest and under the
    // keyboard, the risk badges (their fills kept) and the primary button's label when hovered,
    // which keeps the colour it has at rest.
    function test_session_window_colours() {
        var menu = createTemporaryObject(menuComponent, testCase)
        menu.open()
        tryVerify(function() { return menu.opened })
        var row = findChild(menu.contentItem, "menuRow")
        var dialog = createTemporaryObject(confirmationComponent, testCase)
        var badge = findChild(dialog, "riskBadge")
        eachTheme(function() {
            menu.currentIndex = -1
            check("destructive menu row", row.destructiveColor, Theme.surfaceVariant, 4.5)
            menu.currentIndex = 0
            check("destructive menu row under the keyboard", row.destructiveColor,
                  Theme.over(Theme.error, 0.1, Theme.surfaceVariant), 4.5)
            var risks = ["medium", "high", "critical"]
            for (var i = 0; i < risks.length; ++i) {
                dialog.riskLevel = risks[i]
                check(risks[i] + " risk badge", findChild(badge, "riskText").color, badge.color, 4.5)
            }
            if (Theme.currentTheme === Theme.ThemeType.FluentDark || Theme.currentTheme === Theme.ThemeType.FluentLight) {
                check("hovered primary button label", Theme.textOn(Theme.primaryHover), Theme.primaryHover, 4.5)
                if (String(Theme.textOn(Theme.primaryHover)) !== String(Theme.textOn(Theme.primary)))
                    failures.push(Theme.currentThemeName + ": the primary button's label changes colour on hover")
            }
        })
        dialog.riskLevel = "high"
        compare(String(badge.color), "#f59e0b", "the high risk badge keeps its fill")
    }

    // The info toast the session window shows ("Connecting...", a transfer's news) as drawn: its
    // box read back from the screen once it has faded in, its text against that, with a margin
    // over 4.5:1 that antialiasing does not eat.
    function test_info_toast_as_drawn() {
        var toast = createTemporaryObject(toastComponent, testCase)
        var container = findChild(toast, "container")
        var box = findChild(toast, "box")
        eachTheme(function() {
            toast.show("Connecting to 987654321...", TYToast.Type.Info, 600000)
            tryCompare(container, "opacity", 1)
            var image = grabImage(toast)
            var drawn = image.pixel(4, Math.round(box.height / 2))
            var ratio = Theme.contrastRatio(toast._textColor, drawn)
            console.log(Theme.currentThemeName + ": info toast " + toast._textColor + " on " + drawn + " "
                        + ratio.toFixed(2) + ":1")
            check("info toast text on its box as drawn", toast._textColor, drawn, 5)
            toast.hide()
            tryCompare(container, "opacity", 0)
        })
    }
}
