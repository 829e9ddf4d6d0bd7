// The colours and design tokens of the user interface. Six colour themes; writing
// currentTheme re-colours every binding that reads a role, in every window of the engine.
pragma Singleton

import QtQuick
import Tessaly

QtObject {
    enum ThemeType {
        FluentDark,
        FluentLight,
        NordDark,
        DraculaDark,
        MonokaiDark,
        SolarizedLight
    }

    // The only member meant to be written.
    property int currentTheme: Theme.ThemeType.FluentDark

    readonly property var fluentDark: ({
        "name": "Fluent Dark",
        "background": "#1E1E1E",
        "surface": "#252525",
        "surfaceVariant": "#2D2D2D",
        "surfaceHover": "#303030",
        "primary": "#0078D4",
        "primaryHover": "#106EBE",
        "primaryPressed": "#005A9E",
        "primaryDisabled": "#4A4A4A",
        "accent": "#60A5FA",
        "accentLight": "#93C5FD",
        "border": "#3F3F3F",
        "borderHover": "#505050",
        "borderFocus": "#0078D4",
        "text": "#FFFFFF",
        "textSecondary": "#B4B4B4",
        "textDisabled": "#6B6B6B",
        "textOnPrimary": "#FFFFFF",
        "success": "#10B981",
        "successHover": "#059669",
        "error": "#EF4444",
        "errorHover": "#DC2626",
        "warning": "#F59E0B",
        "warningHover": "#D97706",
        "info": "#3B82F6",
        "infoHover": "#2563EB",
        "shadowLight": "#40000000",
        "shadowMedium": "#60000000",
        "shadowDark": "#80000000",
        "overlay": "#99000000"
    })

    readonly property var fluentLight: ({
        "name": "Fluent Light",
        "background": "#F3F3F3",
        "surface": "#FFFFFF",
        "surfaceVariant": "#F9F9F9",
        "surfaceHover": "#F5F5F5",
        "primary": "#0078D4",
        "primaryHover": "#106EBE",
        "primaryPressed": "#005A9E",
        "primaryDisabled": "#D1D1D1",
        "accent": "#0078D4",
        "accentLight": "#60A5FA",
        "border": "#E0E0E0",
        "borderHover": "#C0C0C0",
        "borderFocus": "#0078D4",
        "text": "#1E1E1E",
        "textSecondary": "#616161",
        "textDisabled": "#A0A0A0",
        "textOnPrimary": "#FFFFFF",
        "success": "#10B981",
        "successHover": "#059669",
        "error": "#DC2626",
        "errorHover": "#B91C1C",
        "warning": "#F59E0B",
        "warningHover": "#D97706",
        "info": "#3B82F6",
        "infoHover": "#2563EB",
        "shadowLight": "#10000000",
        "shadowMedium": "#20000000",
        "shadowDark": "#30000000",
        "overlay": "#66000000"
    })

    readonly property var nordDark: ({
        "name": "Nord Dark",
        "background": "#2E3440",
        "surface": "#3B4252",
        "surfaceVariant": "#434C5E",
        "surfaceHover": "#4C566A",
        "primary": "#88C0D0",
        "primaryHover": "#8FBCBB",
        "primaryPressed": "#81A1C1",
        "primaryDisabled": "#4C566A",
        "accent": "#88C0D0",
        "accentLight": "#8FBCBB",
        "border": "#4C566A",
        "borderHover": "#5E6A7A",
        "borderFocus": "#88C0D0",
        "text": "#ECEFF4",
        "textSecondary": "#D8DEE9",
        "textDisabled": "#616E88",
        "textOnPrimary": "#2E3440",
        "success": "#A3BE8C",
        "successHover": "#8DA376",
        "error": "#BF616A",
        "errorHover": "#A94952",
        "warning": "#EBCB8B",
        "warningHover": "#D5B574",
        "info": "#5E81AC",
        "infoHover": "#4C6A96",
        "shadowLight": "#40000000",
        "shadowMedium": "#60000000",
        "shadowDark": "#80000000",
        "overlay": "#99000000"
    })

    readonly property var draculaDark: ({
        "name": "Dracula",
        "background": "#282A36",
        "surface": "#44475A",
        "surfaceVariant": "#4D5066",
        "surfaceHover": "#565973",
        "primary": "#BD93F9",
        "primaryHover": "#C9A8FC",
        "primaryPressed": "#A775E8",
        "primaryDisabled": "#6272A4",
        "accent": "#FF79C6",
        "accentLight": "#FF92D0",
        "border": "#6272A4",
        "borderHover": "#7282B4",
        "borderFocus": "#BD93F9",
        "text": "#F8F8F2",
        "textSecondary": "#BFBFBF",
        "textDisabled": "#6272A4",
        "textOnPrimary": "#282A36",
        "success": "#50FA7B",
        "successHover": "#5AFB85",
        "error": "#FF5555",
        "errorHover": "#FF6E6E",
        "warning": "#FFB86C",
        "warningHover": "#FFC280",
        "info": "#8BE9FD",
        "infoHover": "#9FEDFD",
        "shadowLight": "#40000000",
        "shadowMedium": "#60000000",
        "shadowDark": "#80000000",
        "overlay": "#99000000"
    })

    readonly property var monokaiDark: ({
        "name": "Monokai",
        "background": "#272822",
        "surface": "#3E3D32",
        "surfaceVariant": "#49483E",
        "surfaceHover": "#54534A",
        "primary": "#A6E22E",
        "primaryHover": "#B8E854",
        "primaryPressed": "#8EC71F",
        "primaryDisabled": "#75715E",
        "accent": "#66D9EF",
        "accentLight": "#80E3F5",
        "border": "#75715E",
        "borderHover": "#85816E",
        "borderFocus": "#A6E22E",
        "text": "#F8F8F2",
        "textSecondary": "#CFCFC2",
        "textDisabled": "#75715E",
        "textOnPrimary": "#272822",
        "success": "#A6E22E",
        "successHover": "#B8E854",
        "error": "#F92672",
        "errorHover": "#FA4089",
        "warning": "#FD971F",
        "warningHover": "#FEA739",
        "info": "#66D9EF",
        "infoHover": "#80E3F5",
        "shadowLight": "#40000000",
        "shadowMedium": "#60000000",
        "shadowDark": "#80000000",
        "overlay": "#99000000"
    })

    readonly property var solarizedLight: ({
        "name": "Solarized Light",
        "background": "#FDF6E3",
        "surface": "#EEE8D5",
        "surfaceVariant": "#F5EFD6",
        "surfaceHover": "#E9E2CE",
        "primary": "#268BD2",
        "primaryHover": "#2AA0E8",
        "primaryPressed": "#2075BA",
        "primaryDisabled": "#93A1A1",
        "accent": "#CB4B16",
        "accentLight": "#DC6A3D",
        "border": "#93A1A1",
        "borderHover": "#839496",
        "borderFocus": "#268BD2",
        "text": "#073642",
        "textSecondary": "#586E75",
        "textDisabled": "#93A1A1",
        "textOnPrimary": "#FDF6E3",
        "success": "#859900",
        "successHover": "#9BAF00",
        "error": "#DC322F",
        "errorHover": "#E74C3C",
        "warning": "#CB4B16",
        "warningHover": "#DC6A3D",
        "info": "#268BD2",
        "infoHover": "#2AA0E8",
        "shadowLight": "#10000000",
        "shadowMedium": "#20000000",
        "shadowDark": "#30000000",
        "overlay": "#66000000"
    })

    readonly property var _currentThemeConfig: {
        switch (currentTheme) {
        case Theme.ThemeType.FluentLight: return fluentLight
        case Theme.ThemeType.NordDark: return nordDark
        case Theme.ThemeType.DraculaDark: return draculaDark
        case Theme.ThemeType.MonokaiDark: return monokaiDark
        case Theme.ThemeType.SolarizedLight: return solarizedLight
        default: return fluentDark
        }
    }
    readonly property string currentThemeName: _currentThemeConfig.name

    readonly property color background: _currentThemeConfig.background
    readonly property color surface: _currentThemeConfig.surface
    readonly property color surfaceVariant: _currentThemeConfig.surfaceVariant
    readonly property color surfaceHover: _currentThemeConfig.surfaceHover
    readonly property color primary: _currentThemeConfig.primary
    readonly property color primaryHover: _currentThemeConfig.primaryHover
    readonly property color primaryPressed: _currentThemeConfig.primaryPressed
    readonly property color primaryDisabled: _currentThemeConfig.primaryDisabled
    readonly property color accent: _currentThemeConfig.accent
    readonly property color accentLight: _currentThemeConfig.accentLight
    readonly property color border: _currentThemeConfig.border
    readonly property color borderHover: _currentThemeConfig.borderHover
    readonly property color borderFocus: _currentThemeConfig.borderFocus
    readonly property color text: _currentThemeConfig.text
    readonly property color textSecondary: _currentThemeConfig.textSecondary
    readonly property color textDisabled: _currentThemeConfig.textDisabled
    readonly property color textOnPrimary: _currentThemeConfig.textOnPrimary
    readonly property color success: _currentThemeConfig.success
    readonly property color successHover: _currentThemeConfig.successHover
    readonly property color error: _currentThemeConfig.error
    readonly property color errorHover: _currentThemeConfig.errorHover
    readonly property color warning: _currentThemeConfig.warning
    readonly property color warningHover: _currentThemeConfig.warningHover
    readonly property color info: _currentThemeConfig.info
    readonly property color infoHover: _currentThemeConfig.infoHover
    readonly property color shadowLight: _currentThemeConfig.shadowLight
    readonly property color shadowMedium: _currentThemeConfig.shadowMedium
    readonly property color shadowDark: _currentThemeConfig.shadowDark
    readonly property color overlay: _currentThemeConfig.overlay
    // Fill while pressed: no map holds it.
    readonly property color surfacePressed: Qt.darker(surfaceHover, 1.1)

    // Readability where the kit puts one role on another. The tables above stay as they are;
    // a component asks these for the colour that reads on the fill it draws.
    readonly property color lightText: "#FFFFFF"
    readonly property color darkText: "#1E1E1E"

    function _channel(v) {
        return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
    }

    function luminance(c) {
        c = Qt.color(c)
        return 0.2126 * _channel(c.r) + 0.7152 * _channel(c.g) + 0.0722 * _channel(c.b)
    }

    // WCAG 2.1 contrast ratio of two opaque colours (1 to 21).
    function contrastRatio(a, b) {
        var la = luminance(a)
        var lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }

    // The opaque colour of `top` drawn at `opacity` over `backdrop`.
    function over(top, opacity, backdrop) {
        top = Qt.color(top)
        backdrop = Qt.color(backdrop)
        var a = opacity * top.a
        return Qt.rgba(top.r * a + backdrop.r * (1 - a), top.g * a + backdrop.g * (1 - a),
                       top.b * a + backdrop.b * (1 - a), 1)
    }

    // Text on a coloured fill: the theme's on-primary colour where it reads (4.5:1), else
    // whichever of the light or the dark text colour reads better.
    function textOn(fill) {
        if (contrastRatio(textOnPrimary, fill) >= 4.5)
            return textOnPrimary
        var light = contrastRatio(lightText, fill)
        var dark = contrastRatio(darkText, fill)
        if (light >= 4.5 || dark >= 4.5)
            return light >= dark ? lightText : darkText
        // Mid-tone fills (a bright red) that neither reaches: pure black or white.
        return contrastRatio("#000000", fill) >= light ? Qt.color("#000000") : lightText
    }

    // Text read in passing on a coloured fill (a toast's message): textOn(fill) where it reads
    // with a margin (5:1, so that antialiasing and a fade do not take it under 4.5:1), else
    // whichever of black and white reads better.
    function messageTextOn(fill) {
        var chosen = textOn(fill)
        if (contrastRatio(chosen, fill) >= 5)
            return chosen
        var black = Qt.color("#000000")
        return contrastRatio(black, fill) >= contrastRatio(lightText, fill) ? black : lightText
    }

    // Accent-coloured text (links, a selected item's label) on `fill`: the first of the
    // primary and accent roles that reads (4.5:1), else the readable text colour.
    function accentTextOn(fill) {
        var candidates = [primary, primaryHover, accent, accentLight, primaryPressed]
        for (var i = 0; i < candidates.length; ++i) {
            if (contrastRatio(candidates[i], fill) >= 4.5)
                return candidates[i]
        }
        return readableOn(text, fill)
    }

    // `preferred` where it reads on `fill` (4.5:1 for text), else the readable text colour.
    // `preferred` moved towards the readable text colour on `fill` just as far as it takes to read
    // (4.5:1): a red that stays red on a dark menu.
    function readableTint(preferred, fill) {
        var from = Qt.color(preferred)
        var to = textOn(fill)
        for (var step = 0; step <= 10; ++step) {
            var t = step / 10
            var c = Qt.color(Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                     from.b + (to.b - from.b) * t, 1).toString())
            if (contrastRatio(c, fill) >= 4.5)
                return c
        }
        return to
    }

    function readableOn(preferred, fill) {
        return contrastRatio(preferred, fill) >= 4.5 ? Qt.color(preferred) : textOn(fill)
    }

    // A disabled control's text on `fill`: textDisabled, moved towards the readable text colour
    // just as far as it takes to read (4.5:1), so that it stays the fainter of the two.
    function disabledTextOn(fill) {
        var from = Qt.color(textDisabled)
        var to = textOn(fill)
        for (var step = 0; step <= 10; ++step) {
            var t = step / 10
            var c = Qt.color(Qt.rgba(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                     from.b + (to.b - from.b) * t, 1).toString())
            if (contrastRatio(c, fill) >= 4.5)
                return c
        }
        return to
    }

    // A control's edge on what it sits on: the first of the border roles that stands out by 3:1.
    function edgeOn(backdrop) {
        var candidates = [border, borderHover, textDisabled, textSecondary, text]
        for (var i = 0; i < candidates.length; ++i) {
            if (contrastRatio(candidates[i], backdrop) >= 3)
                return candidates[i]
        }
        return text
    }

    // Secondary text as the kit draws it: the theme's textSecondary, moved towards text just as
    // far as it takes to read (4.5:1) on the window, a card and a raised strip; the same colour
    // wherever the table's value reads already.
    readonly property color textMuted: {
        var grounds = [background, surface, surfaceVariant]
        for (var step = 0; step <= 10; ++step) {
            var t = step / 10
            var c = Qt.rgba(textSecondary.r + (text.r - textSecondary.r) * t,
                            textSecondary.g + (text.g - textSecondary.g) * t,
                            textSecondary.b + (text.b - textSecondary.b) * t, 1)
            var ok = true
            for (var i = 0; i < grounds.length; ++i)
                ok = ok && contrastRatio(c, grounds[i]) >= 4.5
            // Whole 8-bit channels, so that the colour compares equal to what is drawn.
            if (ok)
                return Qt.color(c.toString())
        }
        return text
    }

    // A disabled control's text as the kit draws it: textDisabled, moved towards text just as far
    // as it takes to read (4.5:1) on the window, a card and a raised strip, so it stays fainter
    // than the text of an enabled control and yet legible.
    readonly property color disabledText: {
        var grounds = [background, surface, surfaceVariant]
        for (var step = 0; step <= 10; ++step) {
            var t = step / 10
            var c = Qt.rgba(textDisabled.r + (text.r - textDisabled.r) * t,
                            textDisabled.g + (text.g - textDisabled.g) * t,
                            textDisabled.b + (text.b - textDisabled.b) * t, 1)
            var ok = true
            for (var i = 0; i < grounds.length; ++i)
                ok = ok && contrastRatio(c, grounds[i]) >= 4.5
            if (ok)
                return Qt.color(c.toString())
        }
        return text
    }

    // The resting edge of a control, readable (3:1) on the window and on a card alike, and the
    // edge under the pointer, one step stronger.
    readonly property color controlEdge: _edgeStep(0)
    readonly property color controlEdgeHover: _edgeStep(1)

    function _edgeStep(step) {
        var candidates = [border, borderHover, textDisabled, textSecondary, text]
        for (var i = 0; i < candidates.length; ++i) {
            if (contrastRatio(candidates[i], background) >= 3 && contrastRatio(candidates[i], surface) >= 3)
                return candidates[Math.min(i + step, candidates.length - 1)]
        }
        return text
    }

    readonly property int radiusSmall: 4
    readonly property int radiusMedium: 8
    readonly property int radiusLarge: 12
    readonly property int radiusXLarge: 16
    readonly property int radiusFull: 9999

    readonly property int spacingXSmall: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 12
    readonly property int spacingLarge: 16
    readonly property int spacingXLarge: 24
    readonly property int spacingXXLarge: 32

    readonly property int buttonHeightSmall: 28
    readonly property int buttonHeightMedium: 36
    readonly property int buttonHeightLarge: 44

    readonly property int iconSizeSmall: 16
    readonly property int iconSizeMedium: 20
    readonly property int iconSizeLarge: 24

    readonly property int borderWidthThin: 1
    readonly property int borderWidthMedium: 2

    readonly property int fontSizeSmall: 12
    readonly property int fontSizeMedium: 14
    readonly property int fontSizeLarge: 16
    readonly property int fontSizeXLarge: 18
    readonly property int fontSizeTitle: 20
    readonly property int fontSizeHeading: 24

    readonly property string fontFamily: "Segoe UI"
    readonly property string fontFamilyMono: "Consolas"
    // Semi-bold as drawn: DemiBold, or Bold where the face that draws the language's script has
    // nothing between regular and bold (Chinese: 400 and 700), in which DemiBold comes out regular.
    readonly property int fontWeightDemiBold: FontWeights.demiBold(fontFamily, FontWeights.scriptSample)
    // The icon font: every glyph of FluentIconGlyph is drawn in this family.
    readonly property string iconFontFamily: "Segoe Fluent Icons"

    readonly property int animationDurationFast: 150
    readonly property int animationDurationMedium: 250
    readonly property int animationDurationSlow: 350
    readonly property int animationEasingType: Easing.OutCubic

    readonly property int zIndexBase: 0
    readonly property int zIndexDropdown: 100
    readonly property int zIndexModal: 200
    readonly property int zIndexToast: 300
    readonly property int zIndexTooltip: 400
}
