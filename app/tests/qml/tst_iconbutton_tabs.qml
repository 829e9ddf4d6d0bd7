import QtQuick
import QtQuick.Controls
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "IconButtonTabs"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: iconButtonComponent

        TYIconButton {
            iconSource: FluentIconGlyph.copyGlyph
        }
    }

    Component {
        id: tabBarComponent

        TYTabBar {
            width: 400

            TYTabButton {
                text: "One"
                iconSource: FluentIconGlyph.homeGlyph
            }

            TYTabButton {
                text: "Two"
                showCloseButton: true
            }

            TYTabButton {
                text: "Three"
            }
        }
    }

    Component {
        id: manyTabsComponent

        TYTabBar {
            width: 300

            Repeater {
                model: ["Overview", "Devices", "Sessions", "Settings", "Security", "About"]

                TYTabButton {
                    required property string modelData
                    text: modelData
                }
            }
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function cleanup() {
        mouseMove(testCase, width - 1, height - 1)
    }

    function test_sizes_data() {
        return [
            { tag: "small", size: 0, side: 28, glyph: 14 },
            { tag: "medium", size: 1, side: 36, glyph: 16 },
            { tag: "large", size: 2, side: 48, glyph: 20 },
            { tag: "out of range", size: 5, side: 36, glyph: 16 }
        ]
    }

    function test_sizes(data) {
        var button = createTemporaryObject(iconButtonComponent, testCase, { buttonSize: data.size })
        compare(button.width, data.side)
        compare(button.height, data.side)
        compare(button.contentItem.font.pixelSize, data.glyph)
        compare(button.contentItem.font.family, "Segoe Fluent Icons")
    }

    function test_styles_data() {
        return [
            { tag: "standard rest", style: 0, state: "rest", fill: "surface", border: 1 },
            { tag: "standard hovered", style: 0, state: "hovered", fill: "surfaceHover", border: 1 },
            { tag: "standard pressed", style: 0, state: "pressed", fill: "surfacePressed", border: 1 },
            { tag: "subtle rest", style: 1, state: "rest", fill: "surfaceVariant", border: 0 },
            { tag: "subtle pressed", style: 1, state: "pressed", fill: "surfacePressed", border: 0 },
            { tag: "accent hovered", style: 2, state: "hovered", fill: "primaryHover", border: 0 },
            { tag: "accent pressed", style: 2, state: "pressed", fill: "primaryPressed", border: 0 },
            { tag: "transparent rest", style: 3, state: "rest", fill: "", border: 0 },
            { tag: "unknown style: standard fills, no border", style: 9, state: "hovered", fill: "surfaceHover", border: 0 },
            { tag: "disabled standard", style: 0, state: "disabled", fill: "", border: 1 },
            { tag: "disabled accent", style: 2, state: "disabled", fill: "", border: 0 }
        ]
    }

    function test_styles(data) {
        var button = createTemporaryObject(iconButtonComponent, testCase, { buttonStyle: data.style })
        if (data.state === "disabled") {
            button.enabled = false
        } else if (data.state !== "rest") {
            mouseMove(button)
            if (data.state === "pressed")
                mousePress(button)
        }
        tryCompare(button.background, "color", data.fill === "" ? Qt.rgba(0, 0, 0, 0) : Theme[data.fill])
        compare(button.background.border.width, data.border)
        var glyphColour = data.state === "disabled" ? Theme.disabledText
                        : data.state === "pressed" ? Theme.primaryPressed
                        : data.state === "hovered" ? Theme.primary : Theme.text
        tryCompare(button.contentItem, "color", glyphColour)
        if (data.state === "pressed")
            mouseRelease(button)
    }

    function test_transparent_hover_fill_and_border_alpha() {
        var button = createTemporaryObject(iconButtonComponent, testCase, { buttonStyle: 3 })
        mouseMove(button)
        tryVerify(function() { return Math.abs(button.background.color.a - 0.05) < 0.01 })
        var standard = createTemporaryObject(iconButtonComponent, testCase)
        compare(standard.background.border.color, Theme.controlEdge)
    }

    function test_circular_radius_follows_width() {
        var button = createTemporaryObject(iconButtonComponent, testCase, { circular: true, width: 60 })
        compare(button.background.radius, 30)
        button.circular = false
        compare(button.background.radius, 4)
    }

    function test_checked_looks_like_unchecked() {
        var button = createTemporaryObject(iconButtonComponent, testCase, { checkable: true })
        var before = button.background.color
        button.checked = true
        compare(button.background.color, before)
        compare(button.contentItem.color, Theme.text)
    }

    function test_ripple_restarts_on_every_press() {
        var button = createTemporaryObject(iconButtonComponent, testCase)
        var ripple = findChild(button, "ripple")
        mouseClick(button)
        tryVerify(function() { return ripple.width > button.width * 0.5 })
        mousePress(button)
        verify(ripple.width < button.width * 0.5)
        mouseRelease(button)
        tryCompare(ripple, "width", button.width * 1.5)
        tryCompare(ripple, "opacity", 0)
    }

    function test_tool_tip() {
        var button = createTemporaryObject(iconButtonComponent, testCase)
        compare(button.ToolTip.delay, 600)
        mouseMove(button)
        tryVerify(function() { return button.hovered })
        verify(!button.ToolTip.visible)
        button.toolTipText = "Copy"
        compare(button.ToolTip.text, "Copy")
        // The tip comes up after its delay, not at once.
        verify(!button.ToolTip.visible)
        tryVerify(function() { return button.ToolTip.visible })
        button.toolTipText = ""
        tryVerify(function() { return !button.ToolTip.visible })
    }

    function test_close_box_keeps_current_tab() {
        var bar = createTemporaryObject(tabBarComponent, testCase)
        var second = bar.itemAt(1)
        var spy = createTemporaryObject(spyComponent, testCase, { target: second, signalName: "closeClicked" })
        compare(bar.currentIndex, 0)
        var closeBox = findChild(second, "closeBox")
        verify(closeBox.visible)
        mouseClick(closeBox)
        compare(spy.count, 1)
        compare(bar.currentIndex, 0)
        mouseClick(bar.itemAt(2))
        compare(bar.currentIndex, 2)
    }

    function test_tab_colours() {
        var bar = createTemporaryObject(tabBarComponent, testCase)
        var first = bar.itemAt(0)
        var third = bar.itemAt(2)
        tryCompare(findChild(first, "label"), "color", Theme.accentTextOn(Theme.surfaceHover))
        compare(first.background.color, Theme.surfaceHover)
        verify(findChild(first, "indicator").visible)
        compare(findChild(third, "label").color, Theme.textMuted)
        verify(!findChild(third, "glyph").visible)
        verify(!findChild(third, "closeBox").visible)
        mouseMove(third)
        tryCompare(findChild(third, "label"), "color", Theme.text)
        // A checked tab keeps its look under the pointer.
        mouseMove(first)
        tryCompare(first.background, "color", Theme.surfaceHover)
        compare(findChild(first, "label").color, Theme.accentTextOn(Theme.surfaceHover))
    }

    function test_bar_edge_line_data() {
        return [
            { tag: "top", position: 0, lineAtBottom: true, vertical: false },
            { tag: "bottom", position: 1, lineAtBottom: false, vertical: false },
            { tag: "left", position: 2, vertical: true, lineAtRight: true },
            { tag: "right", position: 3, vertical: true, lineAtRight: false },
            { tag: "out of range", position: 8, lineAtBottom: true, vertical: false }
        ]
    }

    function test_bar_edge_line(data) {
        var bar = createTemporaryObject(tabBarComponent, testCase, { tabPosition: data.position, height: 100 })
        var line = findChild(bar, "edgeLine")
        compare(bar.contentItem.orientation, data.vertical ? ListView.Vertical : ListView.Horizontal)
        compare(bar.spacing, 0)
        if (data.vertical) {
            compare(line.width, 1)
            compare(line.height, bar.background.height)
            compare(line.x, data.lineAtRight ? bar.background.width - 1 : 0)
        } else {
            compare(line.height, 1)
            compare(line.width, bar.background.width)
            compare(line.y, data.lineAtBottom ? bar.background.height - 1 : 0)
        }
    }

    function test_tabs_keep_their_width_and_scroll() {
        var bar = createTemporaryObject(manyTabsComponent, testCase)
        waitForRendering(bar)
        var strip = findChild(bar, "strip")
        compare(bar.count, 6)
        var total = 0
        for (var i = 0; i < bar.count; ++i) {
            var tab = bar.itemAt(i)
            compare(tab.width, tab.implicitWidth, "tab " + i + " keeps its own width")
            verify(!findChild(tab, "label").truncated, "tab " + i + " shows its whole label")
            total += tab.width
        }
        verify(total > bar.width)
        verify(strip.interactive, "the strip flicks when the tabs do not fit")
        compare(strip.contentX, 0)

        // Choosing the last tab scrolls it into view.
        bar.currentIndex = 5
        var last = bar.itemAt(5)
        tryVerify(function() {
            return last.x - strip.contentX >= -0.5 && last.x + last.width - strip.contentX <= strip.width + 0.5
        }, 2000)
        bar.currentIndex = 0
        tryVerify(function() { return bar.itemAt(0).x - strip.contentX >= -0.5 }, 2000)

        // Tabs that fit do not flick.
        var few = createTemporaryObject(tabBarComponent, testCase)
        waitForRendering(few)
        verify(!findChild(few, "strip").interactive)
        compare(few.itemAt(0).width, few.itemAt(0).implicitWidth)
    }
}
