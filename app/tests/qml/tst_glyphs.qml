import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    name: "Glyphs"
    when: windowShown

    Text {
        id: probe
        font.pixelSize: 40
    }

    function test_table_edges() {
        compare(FluentIconGlyph.globalNavButtonGlyph, "\uE700")
        compare(FluentIconGlyph.clickedOutLoudSolidBoldGlyph, "\uF8B3")
        compare(FluentIconGlyph.vPNGlyph, "\uE705")
        compare(FluentIconGlyph.tVMonitorGlyph, "\uE7F4")
        compare(FluentIconGlyph.lockGlyph, "\uE72E")
        compare(FluentIconGlyph.reportHackedGlyph, "\uE730")
        compare(FluentIconGlyph.cancelGlyph.length, 1)
        compare(FluentIconGlyph.signOutGlyph, "\uF3B1")
        // U+E72F has no constant: the runs around it end and begin there.
        compare(FluentIconGlyph.lockGlyph.charCodeAt(0) + 2, FluentIconGlyph.reportHackedGlyph.charCodeAt(0))
    }

    function test_icon_font_draws_the_glyphs() {
        probe.font.family = "Segoe Fluent Icons"
        probe.text = FluentIconGlyph.cancelGlyph
        verify(probe.contentWidth > 0)
        // The loaded font is the one the family name reaches.
        var metrics = Qt.createQmlObject("import QtQuick; FontMetrics { font.family: 'Segoe Fluent Icons'; font.pixelSize: 40 }", this)
        verify(Qt.fontFamilies().indexOf("Segoe Fluent Icons") >= 0)
        compare(metrics.advanceWidth(FluentIconGlyph.cancelGlyph), 40)
        metrics.destroy()
    }
}
