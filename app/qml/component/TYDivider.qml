import QtQuick
import QtQuick.Layouts

// The kit's separator line: horizontal by default, stretching over the width a layout gives it.
Rectangle {
    property bool vertical: false
    property string label: ""

    implicitWidth: vertical ? 1 : 200
    implicitHeight: vertical ? 200 : 1
    color: Theme.border
    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
}
