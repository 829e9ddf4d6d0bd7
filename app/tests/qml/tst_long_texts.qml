import QtQuick
import QtQuick.Layouts
import QtTest
import Tessaly 1.0

// 300 characters, Latin and Chinese, in a 300-px column that gives each component at most its
// width: every component keeps its text inside and elides (or wraps) it there.
TestCase {
    id: testCase

    name: "LongTexts"
    width: 900
    height: 900
    visible: true
    when: windowShown

    readonly property string latin: "Remote session for the build machine on the second floor ".repeat(6).slice(0, 300)
    readonly property string chinese: "远程会话连接到二楼的构建服务器并同步文件传输".repeat(14).slice(0, 300)

    Component {
        id: columnComponent

        ColumnLayout {
            width: 300
            spacing: 4
        }
    }

    Component { id: buttonComponent; TYButton {} }
    Component { id: checkComponent; TYCheckBox {} }
    Component { id: radioComponent; TYRadioButton {} }
    Component { id: switchComponent; TYSwitch {} }
    Component { id: chipComponent; TYChip {} }
    Component { id: badgeComponent; TYBadge {} }
    Component { id: listItemComponent; TYListItem {} }
    Component { id: emptyComponent; TYEmptyState { Layout.fillWidth: true } }

    function test_long_texts_stay_in_their_column_data() {
        var rows = []
        var kinds = [
            { tag: "button", component: buttonComponent, prop: "text" },
            { tag: "check box", component: checkComponent, prop: "text" },
            { tag: "radio button", component: radioComponent, prop: "text" },
            { tag: "switch", component: switchComponent, prop: "text" },
            { tag: "chip", component: chipComponent, prop: "text" },
            { tag: "badge", component: badgeComponent, prop: "text" },
            { tag: "list item", component: listItemComponent, prop: "text" },
            { tag: "empty state", component: emptyComponent, prop: "title" }
        ]
        for (var i = 0; i < kinds.length; ++i) {
            rows.push({ tag: kinds[i].tag + ", Latin", component: kinds[i].component, prop: kinds[i].prop, text: latin })
            rows.push({ tag: kinds[i].tag + ", Chinese", component: kinds[i].component, prop: kinds[i].prop, text: chinese })
        }
        return rows
    }

    function test_long_texts_stay_in_their_column(data) {
        var column = createTemporaryObject(columnComponent, testCase)
        var props = {}
        props[data.prop] = data.text
        props["Layout.maximumWidth"] = 300
        var control = data.component.createObject(column, props)
        waitForRendering(column)
        verify(control.width <= 300, "the control is " + control.width + " px wide")
        verify(control.height < 400, "the control is " + control.height + " px high")
        // Its texts stay inside it.
        var texts = textsOf(control, [])
        verify(texts.length > 0)
        for (var i = 0; i < texts.length; ++i) {
            var t = texts[i]
            var box = t.mapToItem(control, 0, 0)
            verify(box.x + Math.min(t.width, t.contentWidth) <= control.width + 1,
                   "a text runs past the control's edge: " + (box.x + t.contentWidth) + " > " + control.width)
        }
        control.destroy()
    }

    function textsOf(item, found) {
        if (!item || !item.visible)
            return found
        if (item.text !== undefined && item.text.length >= 300 && item.contentWidth !== undefined)
            found.push(item)
        for (var i = 0; i < item.children.length; ++i)
            textsOf(item.children[i], found)
        return found
    }

    Component {
        id: breadcrumbComponent

        TYBreadcrumb {
            width: 400
        }
    }

    // The current crumb stays whole in view; earlier ones give way.
    function test_long_breadcrumb_keeps_the_current_crumb() {
        var crumbs = createTemporaryObject(breadcrumbComponent, testCase, { items: [latin, chinese, "Settings"] })
        waitForRendering(crumbs)
        var texts = []
        function walk(item) {
            if (item.objectName === "crumbText")
                texts.push(item)
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(crumbs)
        compare(texts.length, 3)
        var current = texts[2]
        verify(!current.truncated, "the current crumb is cut")
        var box = current.mapToItem(crumbs, 0, 0)
        verify(box.x >= 0 && box.x + current.width <= crumbs.width + 1, "the current crumb is out of view")
        verify(texts[0].truncated && texts[1].truncated)
    }
}
