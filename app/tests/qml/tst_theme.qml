import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    name: "Theme"

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function test_default_is_fluent_dark() {
        compare(Theme.currentTheme, 0)
        compare(Theme.background, "#1e1e1e")
        compare(Theme.text, "#ffffff")
        compare(Theme.currentThemeName, "Fluent Dark")
    }

    function test_themes_data() {
        return [
            { tag: "FluentDark", theme: Theme.ThemeType.FluentDark, name: "Fluent Dark", background: "#1e1e1e", textOnPrimary: "#ffffff", overlayAlpha: 0x99 },
            { tag: "FluentLight", theme: Theme.ThemeType.FluentLight, name: "Fluent Light", background: "#f3f3f3", textOnPrimary: "#ffffff", overlayAlpha: 0x66 },
            { tag: "NordDark", theme: Theme.ThemeType.NordDark, name: "Nord Dark", background: "#2e3440", textOnPrimary: "#2e3440", overlayAlpha: 0x99 },
            { tag: "DraculaDark", theme: Theme.ThemeType.DraculaDark, name: "Dracula", background: "#282a36", textOnPrimary: "#282a36", overlayAlpha: 0x99 },
            { tag: "MonokaiDark", theme: Theme.ThemeType.MonokaiDark, name: "Monokai", background: "#272822", textOnPrimary: "#272822", overlayAlpha: 0x99 },
            { tag: "SolarizedLight", theme: Theme.ThemeType.SolarizedLight, name: "Solarized Light", background: "#fdf6e3", textOnPrimary: "#fdf6e3", overlayAlpha: 0x66 },
            { tag: "out of range 6", theme: 6, name: "Fluent Dark", background: "#1e1e1e", textOnPrimary: "#ffffff", overlayAlpha: 0x99 },
            { tag: "out of range -1", theme: -1, name: "Fluent Dark", background: "#1e1e1e", textOnPrimary: "#ffffff", overlayAlpha: 0x99 }
        ]
    }

    function test_themes(data) {
        Theme.currentTheme = data.theme
        compare(Theme.currentTheme, data.theme)
        compare(Theme.currentThemeName, data.name)
        compare(Theme.background, data.background)
        compare(Theme.textOnPrimary, data.textOnPrimary)
        // The overlay is black with the theme's alpha.
        compare(Theme.overlay.r, 0)
        compare(Math.round(Theme.overlay.a * 255), data.overlayAlpha)
        // Every map carries every role the properties read.
        var map = Theme._currentThemeConfig
        for (var role in map)
            verify(map[role] !== undefined && map[role] !== "", role)
        compare(Object.keys(map).length, 30)
        // Pressed fill: the hover fill darkened by 1.1, same hue, never lighter.
        var hover = Theme.surfaceHover
        var pressed = Theme.surfacePressed
        fuzzyCompare(pressed.hsvValue, hover.hsvValue / 1.1, 0.01)
        if (hover.hsvSaturation > 0)
            fuzzyCompare(pressed.hsvHue, hover.hsvHue, 0.01)
        // Tokens do not depend on the theme.
        compare(Theme.spacingSmall, 8)
        compare(Theme.zIndexToast, 300)
        compare(Theme.radiusFull, 9999)
        compare(Theme.buttonHeightMedium, 36)
        compare(Theme.fontFamily, "Segoe UI")
        compare(Theme.fontFamilyMono, "Consolas")
        compare(Theme.animationEasingType, Easing.OutCubic)
    }

    function test_switch_rebinds_readers() {
        var reader = Qt.createQmlObject("import QtQuick; import Tessaly 1.0; Rectangle { color: Theme.background }", this)
        compare(reader.color, "#1e1e1e")
        Theme.currentTheme = Theme.ThemeType.FluentLight
        compare(reader.color, "#f3f3f3")
        compare(Theme.text, "#1e1e1e")
        reader.destroy()
    }
}
