import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "Toast"
    width: 800
    height: 400
    visible: true
    when: windowShown

    Component {
        id: toastComponent

        TYToast {}
    }

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function box(toast) {
        return findChild(toast, "box")
    }

    function test_types_data() {
        return [
            { tag: "success", type: 0, role: "success", glyph: "checkMarkGlyph", text: "" },
            { tag: "error", type: 1, role: "error", glyph: "errorGlyph", text: "" },
            { tag: "warning", type: 2, role: "warning", glyph: "warningGlyph", text: "" },
            { tag: "info", type: 3, role: "info", glyph: "infoGlyph", text: "" },
            // An unknown type draws the surface box; its text takes the readable text colour.
            { tag: "unknown", type: 9, role: "surface", glyph: "infoGlyph", text: "text" }
        ]
    }

    function test_types(data) {
        Theme.currentTheme = Theme.ThemeType.FluentLight
        var toast = createTemporaryObject(toastComponent, testCase)
        toast.show("Saved", data.type)
        compare(box(toast).color, Theme[data.role])
        compare(findChild(toast, "glyph").text, FluentIconGlyph[data.glyph])
        // On a coloured box: whichever text colour reads on it (4.5:1), with a margin where black
        // or white reaches 5:1.
        var textColour = data.text === "" ? Theme.messageTextOn(Theme[data.role]) : Theme[data.text]
        verify(Theme.contrastRatio(textColour, box(toast).color) >= 4.5)
        compare(findChild(toast, "messageText").color, textColour)
        compare(findChild(toast, "glyph").color, textColour)
    }

    function test_show_defaults_and_placement() {
        var toast = createTemporaryObject(toastComponent, testCase, { toastType: 1, duration: 100 })
        var container = findChild(toast, "container")
        compare(container.opacity, 0)
        compare(container.scale, 0.8)
        verify(!container.visible)
        toast.show("Hello")
        compare(toast.toastType, TYToast.Type.Info)
        compare(toast.duration, 3000)
        compare(box(toast).color, Theme.info)
        tryCompare(container, "opacity", 1)
        compare(toast.z, 300)
        compare(toast.anchors.bottomMargin, 50)
        compare(toast.y + toast.height + 50, testCase.height)
        fuzzyCompare(toast.x, (testCase.width - toast.width) / 2, 1)
        compare(toast.width, box(toast).width)
        compare(box(toast).height, Math.max(findChild(toast, "messageText").height, findChild(toast, "glyph").height) + 24)
    }

    function test_countdown_hides_and_strip_shrinks() {
        var toast = createTemporaryObject(toastComponent, testCase)
        toast.show("Bye", TYToast.Type.Success, 400)
        var strip = findChild(toast, "strip")
        var bar = findChild(toast, "stripBar")
        tryVerify(function() { return strip.visible })
        tryVerify(function() { return bar.width < box(toast).width - 16 })
        tryCompare(toast, "_showing", false)
        verify(!strip.visible)
        tryCompare(findChild(toast, "container"), "visible", false)
        compare(bar.width, box(toast).width - 16)
    }

    function test_replacement_restarts_countdown() {
        var toast = createTemporaryObject(toastComponent, testCase)
        var timer = findChild(toast, "hideTimer")
        toast.show("a", TYToast.Type.Error, 2500)
        tryVerify(function() { return timer.progress > 0 })  // the first countdown is under way
        toast.show("b")
        compare(toast.message, "b")
        compare(box(toast).color, Theme.info)
        compare(toast.duration, 3000)
        var bar = findChild(toast, "stripBar")
        // Back to full width: the countdown began again from the second call, over its duration.
        compare(timer.progress, 0)
        verify(bar.width > (box(toast).width - 16) * 0.95)
        verify(timer.running)
        compare(timer.interval, 3000)
        verify(toast._showing)
    }

    function test_show_during_fade_reverses_it() {
        var toast = createTemporaryObject(toastComponent, testCase)
        var container = findChild(toast, "container")
        toast.show("x")
        tryCompare(container, "opacity", 1)
        toast.hide()
        verify(!findChild(toast, "strip").visible)
        tryVerify(function() { return container.opacity < 0.9 && container.opacity > 0 })
        var current = container.opacity
        toast.show("x")
        // Rises from where it was, without a flash to 0.
        verify(container.opacity >= current)
        tryCompare(container, "opacity", 1)
    }

    function test_auto_hide_off_keeps_it_up() {
        var toast = createTemporaryObject(toastComponent, testCase, { autoHide: false })
        toast.show("Stay", TYToast.Type.Warning, 50)
        verify(!findChild(toast, "strip").visible)
        // No countdown runs, so nothing will take it down.
        verify(!findChild(toast, "hideTimer").running)
        verify(toast._showing)
        toast.hide()
        verify(!toast._showing)
    }

    function test_long_message_wraps_to_three_lines_data() {
        var words = []
        for (var i = 0; i < 120; ++i)
            words.push("word" + i)
        return [
            { tag: "words", message: words.join(" ") },
            // A path or address with no blank is broken inside the word instead of running
            // out of the box.
            { tag: "one long word", message: "Error: ws://127.0.0.1:9600/" + "x".repeat(300) }
        ]
    }

    function test_long_message_wraps_to_three_lines(data) {
        var toast = createTemporaryObject(toastComponent, testCase)
        toast.show(data.message)
        var text = findChild(toast, "messageText")
        tryCompare(box(toast), "width", 500)
        compare(text.width, 500 - 48 - findChild(toast, "glyph").width - 12)
        compare(text.lineCount, 3)
        verify(text.truncated)
        verify(text.paintedWidth <= text.width)
        // A message that fits stays on one line, its box no wider than it needs.
        toast.show("Connected to 123 456 789")
        compare(text.lineCount, 1)
        tryVerify(function() { return box(toast).width < 500 })
        compare(box(toast).width, text.width + findChild(toast, "glyph").width + 12 + 48)
    }
}
