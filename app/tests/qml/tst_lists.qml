import QtQuick
import QtQuick.Controls
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "ListsScrollBar"
    width: 600
    height: 600
    visible: true
    when: windowShown

    Component {
        id: listComponent

        TYListView {
            width: 300
            height: 200
            model: 50
            delegate: TYListItem {
                text: "Row " + index
            }
        }
    }

    Component {
        id: itemComponent

        TYListItem {
            text: "Title"
        }
    }

    Component {
        id: flickComponent

        Flickable {
            width: 200
            height: 200
            contentHeight: 1000

            ScrollBar.vertical: TYScrollBar {
                hideDelay: 500
            }
        }
    }

    function cleanup() {
        mouseMove(testCase, width - 1, height - 1)
    }

    function test_bar_hidden_when_content_fits() {
        var flick = createTemporaryObject(flickComponent, testCase, { contentHeight: 100 })
        var bar = flick.ScrollBar.vertical
        mouseMove(bar, 5, 50)
        verify(!bar.visible)
        flick.contentHeight = 1000
        verify(bar.visible)
        compare(bar.width, 12)
        compare(bar.padding, 2)
    }

    function test_bar_fades_after_hide_delay() {
        var flick = createTemporaryObject(flickComponent, testCase)
        var bar = flick.ScrollBar.vertical
        compare(bar.opacity, 0)
        bar.active = true
        tryCompare(bar, "opacity", 1)
        // The timer makes it inactive once hideDelay has passed with the pointer away.
        tryCompare(bar, "active", false)
        tryCompare(bar, "opacity", 0)
    }

    function test_hover_keeps_bar_shown() {
        var flick = createTemporaryObject(flickComponent, testCase)
        var bar = flick.ScrollBar.vertical
        mouseMove(bar, 5, 50)
        tryCompare(bar, "opacity", 1)
        compare(findChild(bar, "hideTimer").running, false)
        tryCompare(bar.background, "color", Qt.rgba(1, 1, 1, 0.1))
        mousePress(bar.contentItem, 3, 3)
        tryCompare(bar.contentItem, "color", Theme.primary)
        mouseRelease(bar.contentItem, 3, 3)
        tryVerify(function() { return Math.abs(bar.contentItem.color.a - 0.6) < 0.01 })
    }

    function test_auto_hide_off() {
        var flick = createTemporaryObject(flickComponent, testCase)
        var bar = flick.ScrollBar.vertical
        bar.autoHide = false
        tryCompare(bar, "opacity", 1)
        bar.active = true
        verify(!findChild(bar, "hideTimer").running)
        bar.active = false
        compare(bar.opacity, 1)
    }

    function test_always_on_still_fades_with_auto_hide() {
        var flick = createTemporaryObject(flickComponent, testCase)
        var bar = flick.ScrollBar.vertical
        bar.policy = ScrollBar.AlwaysOn
        bar.active = true
        tryCompare(bar, "opacity", 1)
        tryCompare(bar, "opacity", 0)
        compare(bar.contentItem.opacity, 1)
        bar.policy = ScrollBar.AlwaysOff
        verify(!bar.visible)
    }

    function test_list_view_settings() {
        var list = createTemporaryObject(listComponent, testCase)
        verify(list.clip)
        compare(list.boundsBehavior, Flickable.StopAtBounds)
        compare(list.highlightMoveDuration, 150)
        verify(list.ScrollBar.vertical.autoHide)
        compare(list.highlightItem.color, Theme.surfaceHover)
        compare(list.itemAtIndex(0).width, 300)
        compare(list.itemAtIndex(0).height, 44)
    }

    function test_item_sizes() {
        var item = createTemporaryObject(itemComponent, testCase)
        compare(item.width, 300)
        compare(item.height, 44)
        item.subtitle = "Second line"
        compare(item.height, 56)
        verify(findChild(item, "subtitle").visible)
        verify(!findChild(item, "tile").visible)
        item.iconSource = FluentIconGlyph.homeGlyph
        verify(findChild(item, "tile").visible)
    }

    function test_item_content_centred_data() {
        return [
            { tag: "one line", subtitle: "", height: 44 },
            { tag: "two lines", subtitle: "Second line", height: 56 }
        ]
    }

    // The 40 px tile is taller than the room the padding leaves: it is centred on the row
    // and stays inside it, and the texts share its centre.
    function test_item_content_centred(data) {
        var item = createTemporaryObject(itemComponent, testCase,
                                         { subtitle: data.subtitle, iconSource: FluentIconGlyph.homeGlyph, showChevron: true })
        compare(item.height, data.height)
        var tile = findChild(item, "tile")
        var top = tile.mapToItem(item, 0, 0).y
        compare(tile.height, 40)
        compare(top, (data.height - 40) / 2)
        var chevron = findChild(item, "chevron")
        fuzzyCompare(chevron.mapToItem(item, 0, 0).y + chevron.height / 2, data.height / 2, 1)
    }

    function test_disabled_item_greys_only_title() {
        var item = createTemporaryObject(itemComponent, testCase,
                                         { enabled: false, subtitle: "s", trailing: "t", showChevron: true, iconSource: FluentIconGlyph.homeGlyph })
        compare(findChild(item, "title").color, Theme.disabledText)
        compare(findChild(item, "subtitle").color, Theme.textMuted)
        compare(findChild(item, "trailing").color, Theme.textMuted)
        compare(findChild(item, "chevron").color, Theme.textMuted)
        compare(findChild(item, "tile").color, Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1))
    }

    function test_item_fill_precedence() {
        var item = createTemporaryObject(itemComponent, testCase, { highlighted: true })
        tryCompare(item.background, "color", Theme.surfaceVariant)
        mouseMove(item, 50, 20)
        tryCompare(item.background, "color", Theme.surfaceHover)
        mousePress(item, 50, 20)
        tryCompare(item.background, "color", Theme.surfacePressed)
        mouseRelease(item, 50, 20)
    }

    function test_separator_position() {
        var item = createTemporaryObject(itemComponent, testCase, { showSeparator: true })
        var line = findChild(item, "separator")
        verify(line.visible)
        compare(item.background.x + line.x, 20)
        compare(item.background.x + line.x + line.width, item.width - 8)
        item.iconSource = FluentIconGlyph.homeGlyph
        compare(item.background.x + line.x, 20)
    }
}
