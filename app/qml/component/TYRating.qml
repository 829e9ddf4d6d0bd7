pragma ComponentBehavior: Bound
import QtQuick

// A row of stars showing a value from 0 to count, fractions as translucent filled stars. A click
// sets a whole-star value; holding the button and moving over the pressed star sets halves.
// With the focus, Left and Right step the value by one star and report it.
Item {
    id: root

    enum Size {
        Small,
        Medium,
        Large
    }

    property int count: 5
    property real value: 0
    property bool readOnly: false
    property color activeColor: Theme.warning
    property color inactiveColor: Theme.controlEdge
    property int ratingSize: TYRating.Size.Medium

    signal ratingChanged(real newValue)

    function getStarSize() {
        switch (ratingSize) {
        case TYRating.Size.Small: return 20
        case TYRating.Size.Large: return 32
        default: return 24
        }
    }

    // How much of star `index` the value fills: 1, the fraction, or 0.
    function starFill(index, v) {
        if (v >= index + 1)
            return 1
        if (v > index)
            return v - index
        return 0
    }

    function _commit(newValue) {
        value = newValue
        ratingChanged(newValue)
    }

    readonly property int _starSize: getStarSize()

    implicitWidth: count > 0 ? count * _starSize + (count - 1) * Theme.spacingSmall : 0
    implicitHeight: _starSize
    activeFocusOnTab: !readOnly

    Accessible.role: Accessible.Slider
    Accessible.name: "Rating"
    Accessible.description: Math.min(Math.max(value, 0), Math.max(count, 0)) + " / " + Math.max(count, 0)
    Accessible.readOnly: readOnly

    // The keys step from the value as shown: one outside 0..count counts as its nearest end.
    Keys.onPressed: function(event) {
        if (readOnly)
            return
        var shown = Math.min(Math.max(value, 0), Math.max(count, 0))
        if (event.key === Qt.Key_Right || event.key === Qt.Key_Up) {
            _commit(Math.min(Math.max(count, 0), Math.floor(shown) + 1))
            event.accepted = true
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Down) {
            _commit(Math.max(0, Math.ceil(shown) - 1))
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "focusRing"
        visible: root.activeFocus
        anchors.fill: parent
        anchors.margins: -3
        radius: Theme.radiusSmall + 3
        color: "transparent"
        border.width: Theme.borderWidthMedium
        border.color: Theme.borderFocus
    }

    Row {
        spacing: Theme.spacingSmall

        Repeater {
            model: Math.max(0, root.count)

            delegate: Item {
                id: cell

                required property int index

                objectName: "star"
                width: root._starSize
                height: root._starSize

                Text {
                    objectName: "emptyStar"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: FluentIconGlyph.favoriteStarGlyph
                    color: root.inactiveColor
                    font.family: Theme.iconFontFamily
                    font.pixelSize: root._starSize
                }

                Text {
                    objectName: "filledStar"
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: FluentIconGlyph.favoriteStarFillGlyph
                    color: root.activeColor
                    font.family: Theme.iconFontFamily
                    font.pixelSize: root._starSize
                    opacity: root.starFill(cell.index, root.value)

                    Behavior on opacity {
                        NumberAnimation {
                            duration: Theme.animationDurationFast
                            easing.type: Easing.OutCubic
                        }
                    }
                }

                Rectangle {
                    objectName: "halo"
                    anchors.centerIn: parent
                    width: root._starSize + 4
                    height: width
                    radius: width / 2
                    color: root.activeColor
                    opacity: 0.1
                    visible: !root.readOnly && starArea.containsMouse
                }

                MouseArea {
                    id: starArea

                    anchors.fill: parent
                    enabled: !root.readOnly
                    hoverEnabled: !root.readOnly
                    cursorShape: root.readOnly ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onPositionChanged: function(mouse) {
                        if (pressed)
                            root.value = mouse.x < width / 2 ? cell.index + 0.5 : cell.index + 1
                    }
                    // A release inside the star is a click: the whole star, reported.
                    onClicked: root._commit(cell.index + 1)
                }
            }
        }
    }
}
