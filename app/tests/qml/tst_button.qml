import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "ButtonCardProgress"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: buttonComponent

        TYButton {}
    }

    Component {
        id: cardComponent

        TYCard {
            width: 200
            height: 100
        }
    }

    Component {
        id: progressComponent

        TYProgressBar {
            width: 200
            height: 20
        }
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
        mouseMove(testCase, width - 1, height - 1)
    }

    function test_background_table_data() {
        var T = { Primary: 0, Secondary: 1, Danger: 2, Success: 3, Ghost: 4 }
        return [
            { tag: "primary normal", type: T.Primary, state: "normal", role: "primary" },
            { tag: "primary hovered", type: T.Primary, state: "hovered", role: "primaryHover" },
            { tag: "primary pressed", type: T.Primary, state: "pressed", role: "primaryPressed" },
            { tag: "primary disabled", type: T.Primary, state: "disabled", role: "primaryDisabled" },
            { tag: "secondary normal", type: T.Secondary, state: "normal", role: "surface" },
            { tag: "secondary hovered", type: T.Secondary, state: "hovered", role: "surfaceHover" },
            { tag: "secondary pressed", type: T.Secondary, state: "pressed", role: "surfaceVariant" },
            { tag: "danger hovered keeps error", type: T.Danger, state: "hovered", role: "error" },
            { tag: "danger pressed", type: T.Danger, state: "pressed", role: "errorHover" },
            { tag: "success hovered keeps success", type: T.Success, state: "hovered", role: "success" },
            { tag: "success pressed", type: T.Success, state: "pressed", role: "successHover" },
            { tag: "ghost normal", type: T.Ghost, state: "normal", role: "" },
            { tag: "ghost hovered", type: T.Ghost, state: "hovered", role: "surfaceHover" },
            { tag: "ghost disabled", type: T.Ghost, state: "disabled", role: "primaryDisabled" },
            { tag: "unknown type normal", type: 7, state: "normal", role: "primary" },
            { tag: "unknown type hovered", type: 7, state: "hovered", role: "primary" },
            { tag: "unknown type pressed", type: 7, state: "pressed", role: "primary" }
        ]
    }

    function test_background_table(data) {
        var button = createTemporaryObject(buttonComponent, testCase, { buttonType: data.type, text: "Go" })
        if (data.state === "disabled")
            button.enabled = false
        else if (data.state === "hovered")
            mouseMove(button, 10, 10)
        else if (data.state === "pressed")
            mousePress(button, 10, 10)
        var expected = data.role === "" ? Qt.rgba(0, 0, 0, 0) : Theme[data.role]
        tryCompare(button.background, "color", expected)
        if (data.state === "pressed")
            mouseRelease(button, 10, 10)
    }

    function test_content_colours_data() {
        return [
            { tag: "primary", type: 0, enabled: true, label: "", spinner: "" },
            { tag: "secondary", type: 1, enabled: true, label: "text", spinner: "primary" },
            { tag: "ghost", type: 4, enabled: true, label: "text", spinner: "primary" },
            { tag: "danger", type: 2, enabled: true, label: "", spinner: "" },
            { tag: "success", type: 3, enabled: true, label: "", spinner: "" },
            { tag: "unknown", type: 7, enabled: true, label: "", spinner: "" },
            { tag: "ghost disabled", type: 4, enabled: false, label: "disabledTextOn", spinner: "primary" }
        ]
    }

    function test_content_colours(data) {
        var button = createTemporaryObject(buttonComponent, testCase,
                                           { buttonType: data.type, enabled: data.enabled, text: "Go", loading: true })
        // On a coloured fill: whichever text colour reads on it (4.5:1).
        var label = findChild(button, "label")
        if (data.label === "") {
            verify(Theme.contrastRatio(label.color, button.background.color) >= 4.5)
            compare(button._spinnerColor, label.color)
        } else if (data.label === "disabledTextOn") {
            // The faint disabled label, still readable on the disabled fill.
            compare(label.color, Theme.disabledTextOn(button.background.color))
            verify(Theme.contrastRatio(label.color, button.background.color) >= 4.5)
            compare(button._spinnerColor, Theme[data.spinner])
        } else {
            compare(label.color, Theme[data.label])
            compare(button._spinnerColor, Theme[data.spinner])
        }
        // Secondary and Ghost share the card's fill and have an edge: 1 px, borderHover while disabled.
        compare(button.background.border.width, data.type === 1 || data.type === 4 ? 1 : 0)
        compare(button.background.border.color, data.enabled ? Theme.controlEdge : Theme.borderHover)
    }

    function test_empty_button_size() {
        var button = createTemporaryObject(buttonComponent, testCase)
        compare(button.width, 100)
        compare(button.height, 36)
        compare(button.leftPadding, 16)
        compare(button.topPadding, 8)
        compare(button.background.radius, 8)
    }

    function test_loading_replaces_glyph_and_still_clicks() {
        var button = createTemporaryObject(buttonComponent, testCase,
                                           { text: "Save", iconText: FluentIconGlyph.saveGlyph })
        var spy = createTemporaryObject(spyComponent, testCase, { target: button, signalName: "clicked" })
        var glyph = findChild(button, "glyph")
        var spinner = findChild(button, "spinner")
        verify(glyph.visible)
        verify(!spinner.visible)
        compare(glyph.font.family, "Segoe Fluent Icons")
        compare(glyph.font.pixelSize, 20)
        button.loading = true
        verify(!glyph.visible)
        verify(spinner.visible)
        verify(findChild(button, "label").visible)
        tryVerify(function() { return spinner.rotation > 0 })
        mouseClick(button)
        compare(spy.count, 1)
    }

    function test_ripple_runs_once_per_press() {
        var button = createTemporaryObject(buttonComponent, testCase, { text: "Go" })
        var ripple = findChild(button, "ripple")
        mousePress(button)
        mouseRelease(button)
        tryVerify(function() { return ripple.width > 0 && ripple.width < button.width * 2 })
        var before = ripple.width
        mouseClick(button)
        // A second press while it runs does not restart it from 0.
        verify(ripple.width >= before)
        tryCompare(ripple, "width", button.width * 2)
        tryCompare(ripple, "opacity", 0)
    }

    function test_theme_change_fades_background() {
        var button = createTemporaryObject(buttonComponent, testCase, { buttonType: 1 })
        compare(button.background.color, "#252525")
        Theme.currentTheme = Theme.ThemeType.FluentLight
        // The background animates to the new colour instead of jumping.
        verify(button.background.color !== Qt.color("#ffffff"))
        tryCompare(button.background, "color", "#ffffff")
    }

    function test_card_clickable_not_hoverable() {
        var card = createTemporaryObject(cardComponent, testCase, { clickable: true })
        var spy = createTemporaryObject(spyComponent, testCase, { target: card, signalName: "clicked" })
        mouseMove(card, 50, 50)
        compare(card.color, Theme.surface)
        compare(card.scale, 1.0)
        mouseClick(card)
        compare(spy.count, 1)
        compare(card.radius, 12)
        compare(card.border.color, Theme.border)
    }

    function test_card_hoverable_lifts() {
        var card = createTemporaryObject(cardComponent, testCase, { hoverable: true })
        mouseMove(card, 50, 50)
        tryCompare(card, "color", Theme.surfaceHover)
        tryCompare(card, "scale", 1.02)
    }

    function test_card_swallows_presses_without_flags() {
        var underneath = createTemporaryObject(Qt.createComponent("data/ClickCounter.qml"), testCase)
        var card = createTemporaryObject(cardComponent, testCase)
        var spy = createTemporaryObject(spyComponent, testCase, { target: card, signalName: "clicked" })
        mouseClick(card)
        compare(spy.count, 0)
        compare(underneath.clicks, 0)
    }

    function test_progress_value_text() {
        var bar = createTemporaryObject(progressComponent, testCase, { value: 0.456, showValue: true })
        var text = findChild(bar, "valueText")
        verify(text.visible)
        compare(text.text, "46%")
        bar.indeterminate = true
        verify(!text.visible)
        verify(!findChild(bar, "fill").visible)
        verify(findChild(bar, "sweep").visible)
        compare(bar.implicitWidth, 200)
        compare(bar.implicitHeight, 6)
    }

    function test_progress_animation_switch() {
        var bar = createTemporaryObject(progressComponent, testCase, { animated: false, value: 0.2 })
        var fill = findChild(bar, "fill")
        compare(fill.width, 40)
        bar.value = 0.8
        compare(fill.width, 160)
        bar.animated = true
        bar.value = 0.5
        verify(fill.width !== 100)
        tryCompare(fill, "width", 100)
        compare(fill.color, Theme.primary)
    }
}
