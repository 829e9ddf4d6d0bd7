import QtQuick
import Tessaly 1.0

// A framed demo surface inside a card.
Rectangle {
    color: Theme.surface
    border.width: Theme.borderWidthThin
    border.color: Theme.border
    radius: Theme.radiusMedium
}
