import QtQuick
import QtTest
import Tessaly 1.0

// Texts reach the kit from outside (engine errors, file names, peers): markup in them is shown as
// it stands, so a picture tag never loads anything and tags never change the look.
TestCase {
    id: testCase

    name: "PlainText"
    width: 900
    height: 700
    visible: true
    when: windowShown

    readonly property string hostile: "<b>x</b><img src='http://127.0.0.1:9/x.png'>"

    Component { id: toastComponent; TYToast {} }
    Component { id: boxComponent; TYMessageBox { showing: true } }
    Component { id: dialogComponent; TYDialog { showing: true } }
    Component { id: menuComponent; TYMenu {} }
    Component { id: buttonComponent; TYButton {} }
    Component { id: checkComponent; TYCheckBox {} }
    Component { id: radioComponent; TYRadioButton {} }
    Component { id: switchComponent; TYSwitch {} }
    Component { id: chipComponent; TYChip {} }
    Component { id: badgeComponent; TYBadge {} }
    Component { id: listItemComponent; TYListItem { width: 300 } }
    Component { id: emptyComponent; TYEmptyState { width: 300; height: 300 } }
    Component { id: breadcrumbComponent; TYBreadcrumb { width: 400 } }
    Component { id: accordionComponent; TYAccordion { width: 300 } }
    Component { id: tableComponent; TYTable { width: 400; height: 200; columns: [{ title: "Name", role: "name" }] } }
    Component { id: textComponent; TYText {} }
    Component { id: labelComponent; TYLabel { label: "Name" } }
    Component { id: comboComponent; TYComboBox {} }
    Component { id: tabComponent; TYTabBar { TYTabButton { objectName: "tab" } } }

    function textsShowing(root, found) {
        if (!root)
            return found
        if (root.text !== undefined && String(root.text).indexOf("<img") >= 0 && root.textFormat !== undefined)
            found.push(root)
        var kids = root.children || []
        for (var i = 0; i < kids.length; ++i)
            textsShowing(kids[i], found)
        return found
    }

    function test_outside_text_is_plain_data() {
        var h = hostile
        return [
            { tag: "toast", component: toastComponent, setup: function(o) { o.show(h, TYToast.Type.Error, 60000) } },
            { tag: "message box", component: boxComponent,
              setup: function(o) { o.title = h; o.message = h; o.detailMessage = h }, expect: 3 },
            { tag: "dialog title", component: dialogComponent, setup: function(o) { o.title = h } },
            { tag: "menu", component: menuComponent, setup: function(o) { o.menuItems = [{ text: h }]; o.open() } },
            { tag: "button", component: buttonComponent, setup: function(o) { o.text = h } },
            { tag: "check box", component: checkComponent, setup: function(o) { o.text = h } },
            { tag: "radio button", component: radioComponent, setup: function(o) { o.text = h } },
            { tag: "switch", component: switchComponent, setup: function(o) { o.text = h } },
            { tag: "chip", component: chipComponent, setup: function(o) { o.text = h } },
            { tag: "badge", component: badgeComponent, setup: function(o) { o.text = h } },
            { tag: "list item", component: listItemComponent,
              setup: function(o) { o.text = h; o.subtitle = h; o.trailing = h }, expect: 3 },
            { tag: "empty state", component: emptyComponent,
              setup: function(o) { o.title = h; o.description = h; o.actionText = h }, expect: 3 },
            { tag: "breadcrumb", component: breadcrumbComponent, setup: function(o) { o.items = ["Home", h] } },
            { tag: "accordion", component: accordionComponent, setup: function(o) { o.title = h } },
            { tag: "table cell", component: tableComponent, setup: function(o) { o.model = [{ name: h }] } },
            { tag: "text", component: textComponent, setup: function(o) { o.text = h } },
            { tag: "label", component: labelComponent, setup: function(o) { o.value = h } },
            { tag: "combo box", component: comboComponent, setup: function(o) { o.model = [h] } },
            { tag: "tab", component: tabComponent, setup: function(o) { findChild(o, "tab").text = h } }
        ]
    }

    function test_outside_text_is_plain(data) {
        var object = createTemporaryObject(data.component, testCase)
        data.setup(object)
        var texts = []
        // Until the text items are there (a popup's content comes as it opens).
        tryVerify(function() {
            texts = textsShowing(object, [])
            if (object.contentItem)
                texts = texts.concat(textsShowing(object.contentItem, []).filter(function(t) { return texts.indexOf(t) < 0 }))
            return texts.length >= (data.expect || 1)
        }, 5000, "no text item shows the text")
        for (var i = 0; i < texts.length; ++i) {
            compare(texts[i].textFormat, Text.PlainText, "a text item that would style it: " + texts[i])
            // Shown as it stands: the tag's letters take room, and no picture is waited for.
            verify(texts[i].implicitWidth > 100 || texts[i].lineCount > 1 || texts[i].elide !== Text.ElideNone,
                   "the tag is not shown literally")
        }
    }
}
