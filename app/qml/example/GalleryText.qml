import QtQuick
import Tessaly 1.0

// Body text, labels and values.
Text {
    color: Theme.text
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeMedium
}
