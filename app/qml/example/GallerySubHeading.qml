import QtQuick
import Tessaly 1.0

// A sub-heading inside a section's card.
Text {
    color: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeLarge
    font.weight: Theme.fontWeightDemiBold
}
