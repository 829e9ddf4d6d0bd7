import QtQuick
import Tessaly 1.0

// A glyph of the icon font.
Text {
    color: Theme.text
    font.family: Theme.iconFontFamily
    font.pixelSize: Theme.fontSizeMedium
}
