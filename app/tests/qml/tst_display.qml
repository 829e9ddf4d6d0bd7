import QtQuick
import QtQuick.Layouts
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "TextLabelBadgeChipAvatarSpinnerDivider"
    width: 700
    height: 500
    visible: true
    when: windowShown

    Component { id: textComponent; TYText { text: "Sample" } }
    Component { id: labelComponent; TYLabel {} }
    Component { id: badgeComponent; TYBadge {} }
    Component { id: chipComponent; TYChip { text: "Tag" } }
    Component { id: avatarComponent; TYAvatar {} }
    Component { id: spinnerComponent; TYSpinner {} }
    Component { id: dividerComponent; TYDivider {} }

    function findAll(item, name, out) {
        out = out || []
        for (var i = 0; i < item.children.length; ++i) {
            var c = item.children[i]
            if (c.objectName === name)
                out.push(c)
            findAll(c, name, out)
        }
        return out
    }

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function test_text_type_ramp_data() {
        return [
            { tag: "default", type: undefined, size: 14, weight: Font.Normal },
            { tag: "Caption", type: TYText.Type.Caption, size: 12, weight: Font.Normal },
            { tag: "Body", type: TYText.Type.Body, size: 14, weight: Font.Normal },
            { tag: "Subtitle", type: TYText.Type.Subtitle, size: 16, weight: Font.Normal },
            { tag: "BodyLarge", type: TYText.Type.BodyLarge, size: 18, weight: Font.Normal },
            { tag: "Title", type: TYText.Type.Title, size: 20, weight: Font.DemiBold },
            { tag: "Heading", type: TYText.Type.Heading, size: 24, weight: Font.Bold },
            { tag: "out of range", type: 9, size: 14, weight: Font.Normal },
            { tag: "negative", type: -1, size: 14, weight: Font.Normal }
        ]
    }

    function test_text_type_ramp(data) {
        var text = createTemporaryObject(textComponent, testCase)
        if (data.type !== undefined)
            text.type = data.type
        compare(text.font.pixelSize, data.size)
        compare(text.font.weight, data.weight)
        compare(text.font.family, Theme.fontFamily)
        compare(text.color, Theme.text)
    }

    function test_text_colour_roles_data() {
        return [
            { tag: "Primary", role: TYText.ColorRole.Primary, colour: "text" },
            { tag: "Secondary", role: TYText.ColorRole.Secondary, colour: "textMuted" },
            { tag: "Disabled", role: TYText.ColorRole.Disabled, colour: "disabledText" },
            { tag: "OnPrimary", role: TYText.ColorRole.OnPrimary, colour: "textOnPrimary" },
            { tag: "Custom unset", role: TYText.ColorRole.Custom, colour: "text" },
            { tag: "out of range", role: 7, colour: "text" }
        ]
    }

    function test_text_colour_roles(data) {
        var text = createTemporaryObject(textComponent, testCase, { colorRole: data.role })
        compare(text.color, Theme[data.colour])
        // Every role follows a theme switch.
        Theme.currentTheme = Theme.ThemeType.SolarizedLight
        compare(text.color, Theme[data.colour])
    }

    function test_text_custom_colour_and_overrides() {
        var text = createTemporaryObject(textComponent, testCase)
        text.customColor = "#123456"
        compare(text.color, Theme.text, "customColor is ignored unless the role is Custom")
        text.colorRole = TYText.ColorRole.Custom
        compare(text.color, Qt.color("#123456"))
        Theme.currentTheme = Theme.ThemeType.FluentLight
        compare(text.color, Qt.color("#123456"), "a fixed custom colour survives a theme switch")

        var bound = createTemporaryObject(textComponent, testCase, { colorRole: TYText.ColorRole.Custom })
        bound.customColor = Qt.binding(function() { return Theme.info })
        Theme.currentTheme = Theme.ThemeType.DraculaDark
        compare(bound.color, Theme.info)

        var own = createTemporaryObject(textComponent, testCase, { type: TYText.Type.Title, mono: true })
        own.font.pixelSize = 30
        compare(own.font.weight, Font.DemiBold, "an own size keeps the step's weight")
        compare(own.font.family, Theme.fontFamilyMono)
        compare(own.color, Theme.text)
    }

    function test_label_layout() {
        var label = createTemporaryObject(labelComponent, testCase, { label: "Resolution", value: "1920x1080" })
        var key = findChild(label, "label")
        var value = findChild(label, "value")
        fuzzyCompare(label.implicitWidth, key.implicitWidth + 12 + value.implicitWidth, 2)
        label.width = label.implicitWidth
        waitForRendering(label)
        fuzzyCompare(value.x, key.width + 12, 1, "the value starts right after the gap")

        label.labelWidth = 100
        label.width = 400
        waitForRendering(label)
        compare(key.width, 100)
        compare(value.x, 112)
        label.labelWidth = 0
        waitForRendering(label)
        compare(key.width, 0)

        // A long value is elided, the label never.
        label.labelWidth = -5
        label.value = "a value far longer than the room the row leaves for it, certainly"
        label.width = 200
        waitForRendering(label)
        compare(key.width, key.implicitWidth)
        verify(value.truncated)
        verify(value.x + value.width <= 200.5)

        label.valueFontSize = 24
        compare(label.implicitHeight, value.implicitHeight)
        label.valueFontSize = 10
        label.labelFontSize = 22
        compare(label.implicitHeight, key.implicitHeight)
        label.monoValue = true
        compare(value.font.family, Theme.fontFamilyMono)
    }

    function test_badge_text_data() {
        return [
            { tag: "text", count: -1, text: "New", shown: "New" },
            { tag: "zero", count: 0, text: "x", shown: "0" },
            { tag: "5", count: 5, text: "", shown: "5" },
            { tag: "99", count: 99, text: "", shown: "99" },
            { tag: "128", count: 128, text: "", shown: "99+" },
            { tag: "other max", count: 11, max: 9, text: "", shown: "9+" }
        ]
    }

    function test_badge_text(data) {
        var badge = createTemporaryObject(badgeComponent, testCase, { count: data.count, text: data.text })
        if (data.max !== undefined)
            badge.maxCount = data.max
        compare(findChild(badge, "label").text, data.shown)
        compare(badge.implicitHeight, 20)
        compare(badge.implicitWidth, Math.max(20, findChild(badge, "label").implicitWidth + 16))
        compare(badge.radius, badge.height / 2)
        badge.dot = true
        compare(badge.implicitWidth, 8)
        compare(badge.implicitHeight, 8)
        verify(!findChild(badge, "label").visible)
    }

    function test_badge_fill_data() {
        return [
            { tag: "Primary", type: TYBadge.Type.Primary, fill: "primary" },
            { tag: "Success", type: TYBadge.Type.Success, fill: "success" },
            { tag: "Warning", type: TYBadge.Type.Warning, fill: "warning" },
            { tag: "Error", type: TYBadge.Type.Error, fill: "error" },
            { tag: "Info", type: TYBadge.Type.Info, fill: "info" },
            { tag: "other", type: 12, fill: "primary" }
        ]
    }

    function test_badge_fill(data) {
        var badge = createTemporaryObject(badgeComponent, testCase, { badgeType: data.type, count: 3 })
        compare(badge.color, Theme[data.fill])
    }

    function test_chip_signals() {
        var chip = createTemporaryObject(chipComponent, testCase, { closable: true })
        var clicks = createTemporaryObject(signalSpyComponent, testCase, { target: chip, signalName: "clicked" })
        var closes = createTemporaryObject(signalSpyComponent, testCase, { target: chip, signalName: "closeClicked" })
        waitForRendering(chip)
        mouseClick(chip, 6, chip.height / 2)
        compare(clicks.count, 1)
        var close = findChild(chip, "closeButton")
        mouseClick(close, 8, 8)
        compare(closes.count, 1)
        compare(clicks.count, 1, "a click on the close button is no click on the chip")
        verify(chip.visible, "the chip does not remove itself")
        compare(chip.implicitHeight, Theme.buttonHeightSmall)
        mouseMove(chip, 4, 4)
        tryCompare(chip, "scale", 1.05)

        chip.forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(chip, "focusRing").visible)
        keyClick(Qt.Key_Space)
        compare(clicks.count, 2)
        keyClick(Qt.Key_Delete)
        compare(closes.count, 2)
    }

    function test_chip_fill_and_border() {
        var chip = createTemporaryObject(chipComponent, testCase)
        compare(chip.color, Theme.surfaceVariant)
        compare(chip.border.width, 0)
        chip.chipType = TYChip.Type.Error
        compare(chip.color, Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.15))
        chip.outlined = true
        compare(chip.color, Qt.rgba(0, 0, 0, 0))
        compare(chip.border.width, Theme.borderWidthMedium)
        compare(chip.border.color, Theme.error)
        verify(!findChild(chip, "closeButton").visible)
    }

    function test_avatar_initials_data() {
        return [
            { tag: "empty", name: "", initials: "?" },
            { tag: "blank", name: "   ", initials: "?" },
            { tag: "two words", name: "ada lovelace", initials: "AL" },
            { tag: "three words", name: "Grace Brewster Hopper", initials: "GB" },
            { tag: "one word", name: "linus", initials: "LI" },
            { tag: "one letter", name: "x", initials: "X" },
            { tag: "extra blanks", name: "  anna   karenina ", initials: "AK" },
            { tag: "CJK", name: "张三", initials: "张三" }
        ]
    }

    function test_avatar_initials(data) {
        var avatar = createTemporaryObject(avatarComponent, testCase, { name: data.name })
        compare(findChild(avatar, "initials").text, data.initials)
    }

    function test_avatar_sizes_and_badge_data() {
        return [
            { tag: "Small", size: TYAvatar.Size.Small, side: 24, font: 12 },
            { tag: "Medium", size: TYAvatar.Size.Medium, side: 32, font: 14 },
            { tag: "Large", size: TYAvatar.Size.Large, side: 48, font: 16 },
            { tag: "XLarge", size: TYAvatar.Size.XLarge, side: 64, font: 18 },
            { tag: "other", size: 8, side: 32, font: 14 }
        ]
    }

    function test_avatar_sizes_and_badge(data) {
        var avatar = createTemporaryObject(avatarComponent, testCase, { avatarSize: data.size, showBadge: true })
        compare(avatar.implicitWidth, data.side)
        compare(avatar.implicitHeight, data.side)
        compare(findChild(avatar, "initials").font.pixelSize, data.font)
        var badge = findChild(avatar, "badge")
        verify(badge.visible)
        compare(badge.width, data.side / 3)
        compare(badge.x + badge.width, avatar.width)
        compare(badge.y + badge.height, avatar.height)
        ignoreWarning(new RegExp("Cannot open: qrc:/nothing.png"))
        avatar.imageSource = "qrc:/nothing.png"
        verify(!findChild(avatar, "initials").visible)
    }

    function test_spinner_dots() {
        var spinner = createTemporaryObject(spinnerComponent, testCase, { size: 48 })
        var dots = findAll(spinner, "dot")
        compare(dots.length, 8)
        compare(dots[0].width, 8)
        // The first dot at the top, the third at the right: on the circle of radius 24 - 4.
        compare(dots[0].x + dots[0].width / 2, 24)
        compare(dots[0].y + dots[0].height / 2, 4)
        fuzzyCompare(dots[2].x + dots[2].width / 2, 44, 0.001)
        fuzzyCompare(dots[2].y + dots[2].height / 2, 24, 0.001)
        spinner.running = false
        for (var i = 0; i < dots.length; ++i)
            verify(!dots[i].visible)
    }

    function test_divider_forms() {
        var line = createTemporaryObject(dividerComponent, testCase)
        compare(line.implicitWidth, 200)
        compare(line.implicitHeight, 1)
        compare(line.color, Theme.border)
        line.vertical = true
        compare(line.implicitWidth, 1)
        compare(line.implicitHeight, 200)

        var labelled = createTemporaryObject(dividerComponent, testCase, { label: "OR", width: 300 })
        compare(labelled.color, Qt.rgba(0, 0, 0, 0))
        waitForRendering(labelled)
        var text = findChild(labelled, "label")
        var leading = findChild(labelled, "leadingLine")
        var trailing = findChild(labelled, "trailingLine")
        verify(leading.visible && trailing.visible && text.visible)
        verify(leading.width > 0 && trailing.width > 0)
        verify(leading.x + leading.width < text.x, "the lines leave room for the label")
        verify(trailing.x > text.x + text.width)
        fuzzyCompare(trailing.x + trailing.width, 300, 0.5)
    }

    Component {
        id: signalSpyComponent

        SignalSpy {}
    }

    Component { id: buttonComponent; TYButton { text: "Go" } }
    Component { id: iconButtonComponent; TYIconButton { iconSource: FluentIconGlyph.addGlyph } }

    // A control reached by the keyboard shows where the focus is; one clicked does not.
    function test_focus_rings_data() {
        return [
            { tag: "button", component: buttonComponent },
            { tag: "icon button", component: iconButtonComponent }
        ]
    }

    function test_focus_rings(data) {
        var control = createTemporaryObject(data.component, testCase, { x: 20, y: 20 })
        var ring = findChild(control, "focusRing")
        verify(!ring.visible)
        control.forceActiveFocus(Qt.TabFocusReason)
        verify(ring.visible)
        control.focus = false
        mouseClick(control)
        verify(!ring.visible)
    }
}
