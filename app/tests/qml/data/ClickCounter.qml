import QtQuick

// Fills its parent and counts the clicks that reach it.
MouseArea {
    property int clicks: 0

    anchors.fill: parent
    onClicked: ++clicks
}
