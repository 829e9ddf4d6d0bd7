import QtQuick
import Tessaly 1.0

// A caption or hint. Secondary text is drawn in the kit's readable form of the secondary colour,
// which is the theme's own wherever that reads on the card.
Text {
    color: Theme.textMuted
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall
}
