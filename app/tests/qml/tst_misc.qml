import QtQuick
import QtQuick.Layouts
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "ShadowSeparatorEmptyDrawerBreadcrumb"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: shadowComponent

        TYShadow {}
    }

    Component {
        id: rectComponent

        Rectangle {
            width: 50
            height: 50
        }
    }

    Component {
        id: separatorHost

        Item {
            width: 300
            height: 40

            property alias line: line

            TYSeparator {
                id: line
            }
        }
    }

    Component {
        id: dividerHost

        ColumnLayout {
            width: 350

            property alias divider: divider

            TYDivider {
                id: divider
            }
        }
    }

    Component {
        id: emptyComponent

        TYEmptyState {}
    }

    Component {
        id: drawerComponent

        TYDrawer {
            title: "File Transfers"

            Rectangle {
                objectName: "declared"
                width: 10
                height: 10
            }
        }
    }

    Component {
        id: crumbComponent

        TYBreadcrumb {}
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    // The layer carries the shadow wherever shader effects are drawn; the software scene graph
    // (which these tests run on) draws none, and the target stays as it is there.
    function test_shadow_targets() {
        var a = createTemporaryObject(rectComponent, testCase)
        var b = createTemporaryObject(rectComponent, testCase)
        var shadow = createTemporaryObject(shadowComponent, testCase)
        compare(shadow.effectsDrawn, testCase.GraphicsInfo.api !== GraphicsInfo.Software)
        verify(!shadow.visible)
        verify(!a.layer.enabled)
        shadow.target = a
        compare(a.layer.enabled, shadow.effectsDrawn)
        verify(a.layer.effect !== null)
        shadow.target = b
        compare(b.layer.enabled, shadow.effectsDrawn)
        verify(b.layer.effect !== null)
        // A former target keeps its shadow.
        compare(a.layer.enabled, shadow.effectsDrawn)
        verify(a.layer.effect !== null)
        var created = createTemporaryObject(shadowComponent, testCase, { target: b, radius: 3 })
        compare(b.layer.enabled, created.effectsDrawn)
        compare(created.radius, 3)
    }

    function test_shadow_blur_data() {
        return [
            { tag: "0", size: 0, blur: 0 },
            { tag: "8", size: 8, blur: 0.5 },
            { tag: "12", size: 12, blur: 0.75 },
            { tag: "16", size: 16, blur: 1.0 },
            { tag: "40", size: 40, blur: 1.0 },
            { tag: "negative", size: -4, blur: 0 }
        ]
    }

    function test_shadow_blur(data) {
        var shadow = createTemporaryObject(shadowComponent, testCase, { shadowSize: data.size })
        compare(shadow.blur, data.blur)
        compare(shadow.blurRadius, data.blur * 32)
    }

    function test_separator_sizes() {
        var host = createTemporaryObject(separatorHost, testCase)
        compare(host.line.width, 1)
        compare(host.line.height, 40)
        compare(host.line.color, Theme.border)
        host.line.orientation = TYSeparator.Orientation.Horizontal
        compare(host.line.width, 300)
        compare(host.line.height, 1)
        host.line.thickness = 2
        compare(host.line.height, 2)
        host.line.orientation = 7
        compare(host.line.width, 2)
        compare(host.line.height, 40)
    }

    function test_divider_fills_layout_width() {
        var host = createTemporaryObject(dividerHost, testCase)
        compare(host.divider.implicitWidth, 200)
        compare(host.divider.implicitHeight, 1)
        compare(host.divider.width, 350)
        compare(host.divider.height, 1)
        compare(host.divider.color, Theme.border)
        verify(!host.divider.vertical)
        compare(host.divider.label, "")
    }

    function test_empty_state_defaults() {
        var empty = createTemporaryObject(emptyComponent, testCase)
        compare(empty.implicitWidth, 400)
        compare(findChild(empty, "title").text, "暂无数据")
        compare(empty.iconSource, FluentIconGlyph.folderGlyph)
        verify(!findChild(empty, "description").visible)
        verify(!findChild(empty, "action").visible)
        compare(findChild(empty, "disc").width, 120)
    }

    function test_empty_state_column_width_data() {
        return [
            { tag: "narrow", width: 200, column: 168 },
            { tag: "wide", width: 1000, column: 400 }
        ]
    }

    function test_empty_state_column_width(data) {
        var empty = createTemporaryObject(emptyComponent, testCase, { width: data.width, height: 400 })
        var column = findChild(empty, "column")
        compare(column.width, data.column)
        compare(column.x, (data.width - data.column) / 2)
    }

    function test_empty_state_action() {
        var empty = createTemporaryObject(emptyComponent, testCase, { actionText: "Retry", description: "Nothing here" })
        var spy = createTemporaryObject(spyComponent, testCase, { target: empty, signalName: "actionClicked" })
        var action = findChild(empty, "action")
        verify(findChild(empty, "description").visible)
        tryVerify(function() { return action.visible && action.width > 0 })
        mouseClick(action)
        compare(spy.count, 1)
    }

    function test_drawer_shadow_side_data() {
        return [
            { tag: "right", edge: Qt.RightEdge, offset: -4 },
            { tag: "left", edge: Qt.LeftEdge, offset: 4 }
        ]
    }

    function test_drawer_shadow_side(data) {
        var drawer = createTemporaryObject(drawerComponent, testCase, { edge: data.edge })
        compare(drawer.implicitWidth, 320)
        drawer.open()
        tryCompare(drawer, "position", 1)
        var background = findChild(drawer.background.parent, "drawerBackground") || drawer.background
        compare(background.layer.effect !== null, true)
        compare(drawer.height, testCase.height)
        drawer.close()
        tryCompare(drawer, "visible", false)
    }

    function test_drawer_title_room_and_close() {
        var drawer = createTemporaryObject(drawerComponent, testCase, { edge: Qt.RightEdge, width: 360 })
        drawer.open()
        tryCompare(drawer, "opened", true)
        var title = findChild(drawer.contentItem, "title")
        var close = findChild(drawer.contentItem, "closeButton")
        compare(close.width, 36)
        compare(title.width, 360 - 24 - 48)
        drawer.showCloseButton = false
        verify(!close.visible)
        compare(title.width, 360 - 24 - 48)
        drawer.showCloseButton = true
        // Declared items sit in the content area below the title bar.
        var declared = findChild(drawer.contentItem, "declared")
        var area = findChild(drawer.contentItem, "contentArea")
        compare(declared.parent, area)
        compare(area.y, 44 + 12)
        mouseClick(close)
        tryCompare(drawer, "visible", false)
    }

    function test_breadcrumb_clicks() {
        var crumbs = createTemporaryObject(crumbComponent, testCase,
                                           { items: [{ text: "Home", icon: FluentIconGlyph.homeGlyph }, "Docs", { icon: FluentIconGlyph.folderGlyph }, "Now"] })
        var spy = createTemporaryObject(spyComponent, testCase, { target: crumbs, signalName: "itemClicked" })
        compare(crumbs.height, 36)
        var rects = []
        var separators = 0
        function walk(item) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName === "crumb")
                    rects.push(child)
                if (child.objectName === "crumbSeparator" && child.visible)
                    ++separators
                walk(child)
            }
        }
        walk(crumbs)
        compare(rects.length, 4)
        compare(separators, 3)
        mouseClick(rects[0])
        compare(spy.count, 1)
        compare(spy.signalArguments[0][0], 0)
        compare(spy.signalArguments[0][1], "Home")
        // An object without text reports an empty text.
        mouseClick(rects[2])
        compare(spy.signalArguments[1][0], 2)
        compare(spy.signalArguments[1][1], "")
        // The last crumb is the current place: no clicks.
        mouseClick(rects[3])
        compare(spy.count, 2)
        compare(findChild(rects[3], "crumbText").color, Theme.accentTextOn(Theme.background))
        compare(findChild(rects[3], "crumbText").font.weight, Font.DemiBold)
        compare(findChild(rects[1], "crumbText").color, Theme.text)
        compare(rects[0].height, 28)
    }

    function test_breadcrumb_text_separator() {
        var crumbs = createTemporaryObject(crumbComponent, testCase,
                                           { items: ["C:", "Users"], showSeparatorIcon: false, separator: "\\" })
        var separator = findChild(crumbs, "crumbSeparator")
        compare(separator.text, "\\")
        compare(separator.font.pixelSize, 14)
        compare(separator.color, Theme.textMuted)
        var single = createTemporaryObject(crumbComponent, testCase, { items: ["Only"] })
        var spy = createTemporaryObject(spyComponent, testCase, { target: single, signalName: "itemClicked" })
        verify(!findChild(single, "crumbSeparator").visible)
        mouseClick(findChild(single, "crumb"))
        compare(spy.count, 0)
    }
}
