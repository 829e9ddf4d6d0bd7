import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "TextFieldComboBox"
    width: 600
    height: 600
    visible: true
    when: windowShown

    Component {
        id: fieldComponent

        TYTextField {}
    }

    Component {
        id: comboComponent

        TYComboBox {}
    }

    ListModel {
        id: intervals

        ListElement { text: "Never"; value: -1 }
        ListElement { text: "30 minutes"; value: 30 }
        ListElement { text: "2 hours"; value: 120 }
    }

    function test_field_padding_follows_glyphs() {
        var field = createTemporaryObject(fieldComponent, testCase)
        compare(field.leftPadding, 12)
        compare(field.rightPadding, 12)
        compare(field.implicitWidth, 200)
        compare(field.implicitHeight, 36)
        field.prefixIcon = FluentIconGlyph.searchGlyph
        compare(field.leftPadding, 44)
        compare(field.rightPadding, 12)
        field.suffixIcon = FluentIconGlyph.cancelGlyph
        compare(field.rightPadding, 44)
        verify(findChild(field, "prefixGlyph").visible)
        compare(findChild(field, "prefixGlyph").x, 12)
    }

    function test_field_error_with_focus() {
        var field = createTemporaryObject(fieldComponent, testCase, { error: true, prefixIcon: FluentIconGlyph.searchGlyph })
        field.forceActiveFocus()
        var underline = findChild(field, "underline")
        tryCompare(underline, "width", field.width - 16)
        compare(underline.color, Theme.primary)
        tryCompare(field.background.border, "color", Theme.error)
        tryCompare(findChild(field, "prefixGlyph"), "color", Theme.primary)
        field.error = false
        tryCompare(field.background.border, "color", Theme.borderFocus)
        field.focus = false
        tryCompare(underline, "width", 0)
    }

    function test_field_disabled() {
        var field = createTemporaryObject(fieldComponent, testCase, { enabled: false, text: "x" })
        tryCompare(field.background, "color", Theme.surfaceVariant)
        compare(field.color, Theme.disabledText)
        // A disabled field has the resting border, not the enabled control edge.
        tryCompare(field.background.border, "color", Theme.border)
        // Label and error text are stored, not drawn.
        var before = field.implicitHeight
        field.label = "Name"
        field.errorText = "Wrong"
        verify(field.showLabel)
        compare(field.implicitHeight, before)
        field.error = true
        tryCompare(field.background.border, "color", Theme.error)
    }

    function test_field_hover_border() {
        var field = createTemporaryObject(fieldComponent, testCase)
        mouseMove(field, 20, 10)
        tryCompare(field.background.border, "color", Theme.controlEdgeHover)
        mouseMove(testCase, width - 1, height - 1)
    }

    function test_selected_value_and_strict_lookup() {
        var combo = createTemporaryObject(comboComponent, testCase,
                                          { model: intervals, textRole: "text", valueRole: "value" })
        compare(combo.currentIndex, 0)
        compare(combo.selectedValue, -1)
        combo.currentIndex = 2
        compare(combo.selectedValue, 120)
        compare(combo.indexOfValue(30), 1)
        compare(combo.indexOfValue("30"), -1)
        compare(combo.indexOfValue(45), -1)
        combo.currentIndex = -1
        compare(combo.selectedValue, "")
        combo.currentIndex = 1
        combo.valueRole = ""
        compare(combo.selectedValue, "")
        compare(combo.indexOfValue(30), -1)
    }

    function test_array_model_has_no_values() {
        var combo = createTemporaryObject(comboComponent, testCase, { model: ["a", "b"] })
        compare(combo.selectedValue, "")
        compare(combo.indexOfValue("a"), -1)
        compare(combo.displayText, "a")
        var empty = createTemporaryObject(comboComponent, testCase, { valueRole: "value" })
        compare(empty.selectedValue, "")
        compare(empty.indexOfValue(1), -1)
    }

    function test_open_list() {
        var hours = []
        for (var i = 0; i < 24; ++i)
            hours.push(("0" + i).slice(-2))
        var combo = createTemporaryObject(comboComponent, testCase, { model: hours })
        compare(combo.height, 36)
        compare(combo.leftPadding, 12)
        compare(combo.indicator.text, FluentIconGlyph.chevronDownGlyph)
        compare(findChild(combo.popup.contentItem, "popupList") === null, true)
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        tryCompare(combo.popup, "height", 300)
        compare(combo.popup.width, combo.width)
        compare(combo.popup.y, combo.height + 8)
        tryCompare(combo.indicator, "rotation", 180)
        tryCompare(combo.background.border, "color", Theme.borderFocus)
        // The list holds the rows only while open and scrolls past 300 px.
        verify(combo.popup.contentItem.count === 24)
        verify(combo.popup.contentItem.contentHeight > 300)
        var first = combo.popup.contentItem.itemAtIndex(0)
        compare(first.height, 36)
        compare(first.contentItem.text, "00")
        combo.popup.close()
        tryCompare(combo.popup, "visible", false)
        tryCompare(combo.indicator, "rotation", 0)
        compare(combo.popup.contentItem.model, null)
    }

    function test_rows_show_text_role_of_list_model() {
        var combo = createTemporaryObject(comboComponent, testCase,
                                          { model: intervals, textRole: "text", valueRole: "value", currentIndex: 1 })
        compare(combo.displayText, "30 minutes")
        combo.popup.open()
        tryCompare(combo.popup, "opened", true)
        tryVerify(function() { return combo.popup.contentItem.itemAtIndex(1) !== null })
        var row = combo.popup.contentItem.itemAtIndex(1)
        compare(combo.popup.height, 3 * 36 + 16)
        compare(row.contentItem.text, "30 minutes")
        verify(row.highlighted)
        tryCompare(row.background, "color", Theme.primary)
        compare(row.contentItem.color, Theme.textOnPrimary)
        combo.popup.close()
        tryCompare(combo.popup, "visible", false)
    }
}
