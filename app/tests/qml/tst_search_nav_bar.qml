import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "SearchTextAreaNavigationAnnouncement"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component { id: searchComponent; TYSearchBox { x: 10; y: 10 } }
    Component { id: areaComponent; TYTextArea { x: 10; y: 60 } }
    Component { id: navComponent; TYNavigationView { width: 600; height: 400 } }
    Component { id: barComponent; TYAnnouncementBar { width: 400 } }
    Component { id: spyComponent; SignalSpy {} }
    Component { id: footerRow; Rectangle { width: 100; height: 36 } }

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

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    // ---- search box

    function test_search_box_signals_and_clear() {
        var box = createTemporaryObject(searchComponent, testCase)
        var edits = spy(box, "textEdited")
        var searches = spy(box, "searchRequested")
        var clears = spy(box, "cleared")
        var clear = findChild(box, "clearButton")
        verify(!clear.visible)
        var field = findChild(box, "field")
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(searches.count, 1)
        compare(searches.signalArguments[0][0], "", "an empty search is still a request")
        keyClick(Qt.Key_A)
        verify(clear.visible)
        compare(edits.signalArguments[0][0], "a")
        keyClick(Qt.Key_Backspace)
        verify(!clear.visible)
        box.text = "written"
        compare(edits.count, 3)
        compare(edits.signalArguments[2][0], "written")
        keyClick(Qt.Key_Enter, Qt.KeypadModifier)
        compare(searches.signalArguments[1][0], "written")
        compare(box.text, "written")

        // Clear: textEdited("") first, then cleared, and the focus stays in the field.
        var order = []
        box.textEdited.connect(function(t) { order.push("edited:" + t) })
        box.cleared.connect(function() { order.push("cleared") })
        field.focus = false
        waitForRendering(box)
        mouseClick(clear)
        compare(order, ["edited:", "cleared"])
        verify(field.activeFocus)
        compare(clears.count, 1)

        box.clearButtonVisible = false
        box.text = "x"
        verify(!clear.visible)
        box.clearButtonVisible = true
        box.text = ""
        verify(clear.visible)
    }

    function test_search_box_frame() {
        var box = createTemporaryObject(searchComponent, testCase)
        var field = findChild(box, "field")
        mouseMove(box, 100, 10)
        tryCompare(box.border, "color", Theme.controlEdgeHover)
        field.forceActiveFocus()
        tryCompare(box.border, "width", 2)
        tryCompare(box.border, "color", Theme.primary)
        compare(findChild(box, "searchGlyph").color, Theme.primary)
        box.enabled = false
        verify(!field.enabled)
        tryCompare(box.border, "color", Theme.border)
        compare(field.color, Theme.disabledText)
    }

    // ---- text area

    function test_text_area_looks() {
        var area = createTemporaryObject(areaComponent, testCase, { hasError: true })
        var frame = area.background
        tryCompare(frame.border, "color", Theme.error)
        area.textArea.forceActiveFocus()
        verify(area._isFocused)
        tryCompare(frame.border, "width", 2)
        compare(frame.border.color, Theme.error, "error wins over focus")
        area.enabled = false
        tryCompare(frame.border, "width", 1)
        tryCompare(frame.border, "color", Theme.border)
        compare(frame.color, Theme.background)
        compare(area.textArea.color, Theme.disabledText)
    }

    function test_text_area_placeholder_reads_on_the_card_in_every_theme() {
        var area = createTemporaryObject(areaComponent, testCase, { placeholderText: "Type here" })
        for (var theme = 0; theme < 6; ++theme) {
            Theme.currentTheme = theme
            verify(Theme.contrastRatio(area.textArea.placeholderTextColor, Theme.surface) >= 4.5,
                   "theme " + theme + ": " + area.textArea.placeholderTextColor)
        }
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function test_text_area_wraps_and_scrolls() {
        var area = createTemporaryObject(areaComponent, testCase)
        area.text = "averyveryverylongwordwithoutanyspacethatcannotfitonasinglelineofthisarea " +
                    "and then many more lines\n\n\n\n\n\n\n\nend"
        waitForRendering(area)
        compare(area.textArea.width, area.availableWidth)
        verify(area.textArea.lineCount > 3, "a long word breaks inside the word")
        verify(area.contentHeight > area.height)
        verify(area.textArea.contentWidth <= area.availableWidth)
        verify(findChild(area, "verticalBar").visible)
    }

    // ---- navigation view

    function test_navigation_selection_and_fallbacks() {
        var nav = createTemporaryObject(navComponent, testCase, {
            menuItems: [{ icon: FluentIconGlyph.homeGlyph, text: "Home" }, { text: "Second", extra: 7 }, {}]
        })
        var clicks = spy(nav, "itemClicked")
        waitForRendering(nav)
        var items = findAll(nav, "navItem")
        compare(items.length, 3)
        verify(items[0].selected)
        verify(findChild(items[0], "indicator").visible)
        compare(findChild(items[1], "glyph").text, FluentIconGlyph.favoriteStarGlyph)
        compare(findChild(items[2], "label").text, "Item 3")

        mouseClick(items[1])
        compare(nav.currentIndex, 1)
        compare(clicks.count, 1)
        compare(clicks.signalArguments[0][0], 1)
        compare(clicks.signalArguments[0][1].extra, 7, "other keys come back untouched")
        mouseClick(items[1])
        compare(clicks.count, 2, "the selected item reports again")

        mouseMove(items[1], 20, 20)
        tryCompare(findChild(items[1], "background"), "color", Theme.surfaceVariant)
        mouseMove(items[2], 20, 20)
        tryCompare(findChild(items[2], "background"), "color", Theme.surfaceHover)

        nav.currentIndex = 5
        verify(!items.some(function(i) { return i.selected }))
        nav.currentIndex = -1
        verify(!items.some(function(i) { return i.selected }))
    }

    function test_navigation_collapse_and_footer() {
        var nav = createTemporaryObject(navComponent, testCase, {
            menuItems: [{ text: "A very long label that will not fit into the pane at all" }, { text: "B" }],
            expandedWidth: 200
        })
        waitForRendering(nav)
        var pane = findChild(nav, "pane")
        compare(pane.width, 200)
        var label = findChild(findAll(nav, "navItem")[0], "label")
        verify(label.truncated)
        nav.isExpanded = false
        verify(!label.visible, "labels vanish at once")
        verify(pane.width > 48)
        tryCompare(pane, "width", 48, 1000)
        verify(findChild(findAll(nav, "navItem")[0], "indicator").visible)

        var footerArea = findChild(nav, "footerArea")
        var separator = findChild(nav, "footerSeparator")
        compare(footerArea.height, 0)
        verify(separator.visible, "an empty footer still has its line")
        var row = createTemporaryObject(footerRow, footerArea)
        tryCompare(footerArea, "height", 36)
        nav.showFooter = false
        verify(!footerArea.visible && !separator.visible)
    }

    function test_navigation_scrolls_and_keyboard() {
        var many = []
        for (var i = 0; i < 30; ++i)
            many.push({ text: "Entry " + i })
        var nav = createTemporaryObject(navComponent, testCase, { menuItems: many })
        var clicks = spy(nav, "itemClicked")
        waitForRendering(nav)
        var list = findChild(nav, "itemList")
        verify(list.contentHeight > list.height)
        compare(findChild(nav, "headerArea").y, 0)

        findChild(nav, "keyTarget").forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        compare(nav.currentIndex, 2)
        compare(clicks.count, 1)
        compare(clicks.signalArguments[0][1].text, "Entry 2")
    }

    // ---- announcement bar

    function test_announcement_visibility() {
        var bar = createTemporaryObject(barComponent, testCase)
        verify(!bar.visible)
        compare(bar.implicitHeight, 0)
        bar.text = " "
        verify(bar.visible)
        tryCompare(bar, "implicitHeight", 28)
        bar.text = ""
        verify(!bar.visible)
        bar.text = "Hi"
        bar.icon = ""
        verify(!findChild(bar, "icon").visible)
        bar.showSeparator = false
        verify(!findChild(bar, "separator").visible)
        tryCompare(bar, "implicitHeight", 28)
    }

    function test_announcement_marquee() {
        var bar = createTemporaryObject(barComponent, testCase, { text: "short", width: 300 })
        var area = findChild(bar, "scrollArea")
        var message = findChild(bar, "message")
        var marquee = findChild(bar, "marquee")
        verify(!bar.needsScroll)
        verify(!marquee.running)

        // Exactly the area's width does not scroll; one pixel more does, in 16 ms at 60 px/s.
        bar.text = "A message that is clearly wider than the area the bar gives it, by a lot of pixels"
        tryVerify(function() { return bar.needsScroll })
        verify(marquee.running)
        var glide = marquee.animations[1]
        compare(glide.duration, Math.trunc(bar.overflow / 60 * 1000))
        bar.icon = ""
        // The layout gives the area whole pixels: this leaves an overflow of at most one.
        bar.width = Math.ceil(message.implicitWidth) + 2 * 12 - 1
        tryVerify(function() { return bar.overflow > 0 && bar.overflow <= 1 })
        verify(bar.needsScroll)
        compare(glide.duration, Math.trunc(bar.overflow / 60 * 1000))
        verify(glide.duration <= 16)
        bar.width = Math.ceil(message.implicitWidth) + 2 * 12
        tryVerify(function() { return !bar.needsScroll })
        compare(message.x, 0)
        verify(!marquee.running)
    }

    function test_announcement_hover_holds_and_links() {
        var bar = createTemporaryObject(barComponent, testCase, {
            width: 200, scrollSpeed: 2000,
            text: "Read <a href=\"https://example.org/notes\">the notes</a> and a long tail of words to scroll"
        })
        var links = spy(bar, "linkActivated")
        var message = findChild(bar, "message")
        var marquee = findChild(bar, "marquee")
        tryVerify(function() { return message.x < 0 }, 4000)
        var area = findChild(bar, "scrollArea")
        mouseMove(area, 20, area.height / 2)
        mouseMove(area, 22, area.height / 2)
        // Hovering holds the message: its marquee is paused (not stopped, so it goes on from
        // where it stands).
        tryVerify(function() { return marquee.paused })
        verify(marquee.running)
        mouseMove(bar, 5, -50)
        tryVerify(function() { return !marquee.paused })

        bar.text = "Read <a href=\"https://example.org/notes\">the notes</a>"
        tryCompare(message, "x", 0)
        waitForRendering(bar)
        var linkX = -1
        for (var x = 0; x < message.width; x += 2) {
            if (message.linkAt(x, message.height / 2) !== "") {
                linkX = x
                break
            }
        }
        verify(linkX >= 0)
        mouseClick(message, linkX + 3, message.height / 2)
        compare(links.count, 1)
        compare(links.signalArguments[0][0], "https://example.org/notes")
        mouseClick(message, 2, message.height / 2)
        compare(links.count, 1, "a click outside a link does nothing")
    }

    function test_link_policy_data() {
        return [
            { tag: "https", link: "https://example.org/a?b#c", ok: true },
            { tag: "http upper", link: "HTTP://Example.org", ok: true },
            { tag: "blank around", link: "  https://example.org  ", ok: true },
            { tag: "file", link: "file:///etc/passwd", ok: false },
            { tag: "javascript", link: "javascript:alert(1)", ok: false },
            { tag: "custom scheme", link: "ms-settings://x", ok: false },
            { tag: "no host", link: "https://", ok: false },
            { tag: "only credentials", link: "https://user@/x", ok: false },
            { tag: "relative", link: "/path", ok: false },
            { tag: "empty", link: "", ok: false },
            { tag: "undefined", link: undefined, ok: false }
        ]
    }

    function test_link_policy(data) {
        compare(LinkPolicy.isOpenable(data.link), data.ok)
        if (!data.ok)
            compare(LinkPolicy.open(data.link), false)
    }

    function test_announcement_keeps_a_short_list_of_tags_data() {
        return [
            { tag: "pictures", text: "a<img src=\"http://x/y.png\">b<IMG/src=x>c< img src=z", out: "abc&lt; img src=z" },
            { tag: "nested", text: "<im<im<img>g>g src=\"http://h/p.png\">", out: "&lt;im&lt;img&gt;g src=\"http://h/p.png\"&gt;" },
            { tag: "styles", text: "<B>b</b><font color=red>r</font><br/><p style=\"x\">p</p>", out: "<b>b</b>r<br><p>p</p>" },
            { tag: "links", text: "<a href=\"https://x/\" onclick=\"y\">l</a><a href=\"file:///etc\">f</a>", out: "<a href=\"https://x/\">l</a>f</a>" },
            { tag: "brackets", text: "1 < 2 > 0", out: "1 &lt; 2 &gt; 0" }
        ]
    }

    function test_announcement_keeps_a_short_list_of_tags(data) {
        var once = LinkPolicy.safeStyledText(data.text)
        compare(once, data.out)
        compare(LinkPolicy.safeStyledText(once), once)
        var bar = createTemporaryObject(barComponent, testCase, { text: data.text })
        compare(findChild(bar, "message").text, data.out)
    }
}
