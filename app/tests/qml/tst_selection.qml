import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "SelectionControls"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: checkComponent

        TYCheckBox {
            text: "Option"
        }
    }

    Component {
        id: radioComponent

        TYRadioButton {
            text: "Choice"
        }
    }

    Component {
        id: switchComponent

        TYSwitch {}
    }

    Component {
        id: sliderComponent

        TYSlider {
            from: 0
            to: 100
        }
    }

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
        mouseMove(testCase, width - 1, height - 1)
    }

    function test_check_box_states_data() {
        return [
            { tag: "rest", checked: false, state: "rest", fill: "surface", border: "controlEdge" },
            { tag: "unchecked hovered", checked: false, state: "hovered", fill: "surfaceHover", border: "controlEdgeHover" },
            { tag: "unchecked pressed", checked: false, state: "pressed", fill: "surfaceVariant", border: "controlEdgeHover" },
            { tag: "checked", checked: true, state: "rest", fill: "primary", border: "primary" },
            { tag: "checked hovered", checked: true, state: "hovered", fill: "primaryHover", border: "primary" },
            { tag: "checked pressed", checked: true, state: "pressed", fill: "primaryPressed", border: "primary" },
            { tag: "checked disabled", checked: true, state: "disabled", fill: "surfaceVariant", border: "border" }
        ]
    }

    function test_check_box_states(data) {
        var box = createTemporaryObject(checkComponent, testCase, { checked: data.checked })
        if (data.state === "disabled")
            box.enabled = false
        else if (data.state === "hovered")
            mouseMove(box, 10, 10)
        else if (data.state === "pressed") {
            mouseMove(box, 10, 10)
            mousePress(box, 10, 10)
        }
        tryCompare(box.indicator, "color", Theme[data.fill])
        tryCompare(box.indicator.border, "color", Theme[data.border])
        if (data.state === "pressed")
            mouseRelease(box, 10, 10)
    }

    function test_check_box_geometry_and_mark() {
        var box = createTemporaryObject(checkComponent, testCase)
        compare(box.indicator.width, 20)
        compare(box.indicator.x, 8)
        compare(box.contentItem.leftPadding, 28)
        var mark = findChild(box, "checkMark")
        compare(mark.text, FluentIconGlyph.checkMarkGlyph)
        compare(mark.opacity, 0)
        box.checked = true
        tryCompare(mark, "opacity", 1)
        compare(mark.color, Theme.textOnPrimary)
    }

    function test_check_marks_stay_readable_in_light_theme() {
        Theme.currentTheme = Theme.ThemeType.FluentLight
        // Disabled and checked: the box is surfaceVariant (near white), the mark is not white.
        var disabled = createTemporaryObject(checkComponent, testCase, { checked: true, enabled: false })
        tryCompare(disabled.indicator, "color", Theme.surfaceVariant)
        compare(findChild(disabled, "checkMark").color, Theme.disabledText)
        // Partly checked at rest: the white surface box with a bar in the text colour, no mark.
        var partial = createTemporaryObject(checkComponent, testCase, { tristate: true, checkState: Qt.PartiallyChecked })
        verify(!partial.checked)
        var bar = findChild(partial, "partialBar")
        verify(bar.visible)
        compare(bar.width, 12)
        compare(bar.height, 2)
        compare(bar.color, Theme.text)
        tryCompare(partial.indicator, "color", Theme.surface)
        compare(findChild(partial, "checkMark").opacity, 0)
    }

    function test_radio_button() {
        var radio = createTemporaryObject(radioComponent, testCase)
        var dot = findChild(radio, "dot")
        verify(!dot.visible)
        mouseClick(radio)
        verify(radio.checked)
        verify(dot.visible)
        tryCompare(dot, "scale", 1)
        compare(dot.color, Theme.primary)
        tryCompare(radio.indicator.border, "color", Theme.primary)
        var ripple = findChild(radio, "ripple")
        tryCompare(ripple, "opacity", 0)
        compare(ripple.scale, 2)
        compare(radio.contentItem.leftPadding, 32)
        radio.enabled = false
        compare(dot.color, Theme.primaryDisabled)
        compare(radio.indicator.color, Theme.surfaceVariant)
        radio.checked = false
        verify(!dot.visible)
    }

    function test_switch_size_and_knob() {
        var toggle = createTemporaryObject(switchComponent, testCase)
        compare(toggle.width, 60)
        compare(toggle.height, 38)
        var knob = findChild(toggle, "knob")
        compare(knob.x, 3)
        compare(toggle.indicator.border.width, 2)
        mouseMove(toggle)
        mouseClick(toggle)
        verify(toggle.checked)
        tryCompare(knob, "x", 25)
        compare(toggle.indicator.border.width, 0)
        tryCompare(toggle.indicator, "color", Theme.primaryHover)
        toggle.enabled = false
        compare(knob.color, Theme.textDisabled)
        tryCompare(toggle.indicator, "color", Theme.surfaceVariant)
    }

    function test_labelled_switch_is_wider_by_label_and_gap() {
        var plain = createTemporaryObject(switchComponent, testCase)
        var labelled = createTemporaryObject(switchComponent, testCase, { text: "Skills" })
        compare(labelled.width, plain.width + labelled.contentItem.implicitWidth + labelled.spacing)
    }

    function test_slider_bubble() {
        var slider = createTemporaryObject(sliderComponent, testCase, { value: 49.6, showValue: true })
        var bubble = findChild(slider, "bubble")
        verify(!bubble.visible)
        compare(findChild(slider, "bubbleText").text, "50")
        mousePress(slider.handle, 10, 10)
        verify(slider.pressed)
        verify(bubble.visible)
        tryCompare(slider.handle, "scale", 1.1)
        mouseRelease(slider.handle, 10, 10)
        verify(!bubble.visible)
        slider.decimals = 2
        slider.value = 12.345
        compare(findChild(slider, "bubbleText").text, Number(12.345).toFixed(2))
        // Digit counts outside what toFixed accepts are clamped instead of throwing.
        slider.decimals = -3
        compare(findChild(slider, "bubbleText").text, "12")
        slider.decimals = 500
        compare(findChild(slider, "bubbleText").text.length, 2 + 1 + 100)
    }

    function test_disabled_slider() {
        var slider = createTemporaryObject(sliderComponent, testCase, { value: 30, enabled: false })
        compare(findChild(slider, "fill").color, Theme.primaryDisabled)
        tryCompare(slider.handle, "color", Theme.primaryDisabled)
        compare(slider.implicitHeight, 36)
    }
}
