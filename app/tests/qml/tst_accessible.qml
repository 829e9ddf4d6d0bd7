import QtQuick
import QtTest
import Tessaly 1.0

// What a screen reader is told of each component: its role and its name (and, where the value is
// the point, a description that carries it).
TestCase {
    id: testCase

    name: "Accessible"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component { id: buttonComponent; TYButton { text: "Save" } }
    Component { id: iconButtonComponent; TYIconButton { iconSource: FluentIconGlyph.cancelGlyph; toolTipText: "Close" } }
    Component { id: checkComponent; TYCheckBox { text: "Remember" } }
    Component { id: radioComponent; TYRadioButton { text: "Left" } }
    Component { id: switchComponent; TYSwitch { text: "Sound" } }
    Component { id: sliderComponent; TYSlider {} }
    Component { id: fieldComponent; TYTextField { placeholderText: "Device ID" } }
    Component { id: comboComponent; TYComboBox { model: ["One", "Two"] } }
    Component { id: toastComponent; TYToast {} }
    Component { id: dialogComponent; TYDialog { title: "Edit" } }
    Component { id: boxComponent; TYMessageBox { title: "Warning"; message: "Disk full" } }
    Component { id: chipComponent; TYChip { text: "Tag" } }
    Component { id: badgeComponent; TYBadge { count: 5 } }
    Component { id: avatarComponent; TYAvatar { name: "Ada" } }
    Component { id: tabsComponent; TYTabBar { TYTabButton { objectName: "tab"; text: "General" } } }
    Component { id: ratingComponent; TYRating { value: 3; count: 5 } }
    Component { id: paginationComponent; TYPagination { total: 100 } }
    Component { id: tableComponent; TYTable { columns: [{ title: "Name", role: "name" }] } }
    Component { id: accordionComponent; TYAccordion { title: "More" } }
    Component { id: emptyComponent; TYEmptyState { title: "Nothing here" } }
    Component { id: listItemComponent; TYListItem { text: "Row" } }
    Component { id: searchComponent; TYSearchBox { placeholderText: "Search" } }
    Component { id: textAreaComponent; TYTextArea { placeholderText: "Notes" } }
    Component { id: textComponent; TYText { text: "Hello" } }
    Component { id: labelComponent; TYLabel { label: "ID"; value: "1" } }
    Component { id: barComponent; TYAnnouncementBar { text: "News" } }

    function test_roles_and_names_data() {
        return [
            { tag: "button", component: buttonComponent, role: Accessible.Button, name: "Save" },
            { tag: "icon button", component: iconButtonComponent, role: Accessible.Button, name: "Close" },
            { tag: "check box", component: checkComponent, role: Accessible.CheckBox, name: "Remember" },
            { tag: "radio button", component: radioComponent, role: Accessible.RadioButton, name: "Left" },
            { tag: "switch", component: switchComponent, role: Accessible.CheckBox, name: "Sound" },
            { tag: "slider", component: sliderComponent, role: Accessible.Slider },
            { tag: "text field", component: fieldComponent, role: Accessible.EditableText, name: "Device ID" },
            { tag: "combo box", component: comboComponent, role: Accessible.ComboBox, name: "One" },
            { tag: "toast", component: toastComponent, role: Accessible.AlertMessage, name: "Saved",
              setup: function(o) { o.show("Saved") } },
            { tag: "dialog", component: dialogComponent, role: Accessible.Dialog, name: "Edit" },
            { tag: "message box", component: boxComponent, role: Accessible.AlertMessage, name: "Warning",
              description: "Disk full" },
            { tag: "chip", component: chipComponent, role: Accessible.Button, name: "Tag" },
            { tag: "badge", component: badgeComponent, role: Accessible.StaticText, name: "5" },
            { tag: "avatar", component: avatarComponent, role: Accessible.Graphic, name: "Ada" },
            { tag: "tab", component: tabsComponent, role: Accessible.PageTab, name: "General", child: "tab" },
            { tag: "rating", component: ratingComponent, role: Accessible.Slider, name: "Rating", description: "3 / 5" },
            { tag: "pagination", component: paginationComponent, role: Accessible.Grouping, name: "Pagination",
              description: "page 1 of 10" },
            { tag: "table", component: tableComponent, role: Accessible.Table, name: "Name" },
            { tag: "empty state", component: emptyComponent, role: Accessible.StaticText, name: "Nothing here" },
            { tag: "list item", component: listItemComponent, role: Accessible.ListItem, name: "Row" },
            { tag: "search box", component: searchComponent, role: Accessible.EditableText, name: "Search" },
            { tag: "text", component: textComponent, role: Accessible.StaticText, name: "Hello" },
            { tag: "label", component: labelComponent, role: Accessible.StaticText, name: "ID", description: "1" },
            { tag: "announcement", component: barComponent, role: Accessible.StaticText, name: "News" }
        ]
    }

    function test_roles_and_names(data) {
        var object = createTemporaryObject(data.component, testCase)
        if (data.setup)
            data.setup(object)
        var target = data.child ? findChild(object, data.child) : object
        compare(target.Accessible.role, data.role)
        if (data.name !== undefined)
            compare(target.Accessible.name, data.name)
        if (data.description !== undefined)
            compare(target.Accessible.description, data.description)
    }

    function test_parts_inside() {
        var accordion = createTemporaryObject(accordionComponent, testCase)
        var header = findChild(accordion, "header")
        compare(header.Accessible.role, Accessible.Button)
        compare(header.Accessible.name, "More")
        compare(header.Accessible.description, "collapsed")
        accordion.expanded = true
        compare(header.Accessible.description, "expanded")
        var area = createTemporaryObject(textAreaComponent, testCase)
        compare(area.textArea.Accessible.name, "Notes")
    }
}
