import QtQuick

// A divider line, vertical by default, as long as its parent.
Rectangle {
    id: root

    enum Orientation {
        Vertical,
        Horizontal
    }

    property int orientation: TYSeparator.Orientation.Vertical
    property color separatorColor: Theme.border
    property int thickness: Theme.borderWidthThin

    readonly property bool _horizontal: orientation === TYSeparator.Orientation.Horizontal

    Accessible.role: Accessible.Separator

    implicitWidth: _horizontal ? (parent ? parent.width : 0) : thickness
    implicitHeight: _horizontal ? thickness : (parent ? parent.height : 0)
    color: separatorColor

    Behavior on color {
        ColorAnimation {
            duration: Theme.animationDurationFast
        }
    }
}
