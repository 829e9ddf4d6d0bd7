pragma ComponentBehavior: Bound
import QtQuick

// A busy indicator: eight dots on a circle, each brightening in turn.
Item {
    id: root

    property int size: 32
    property bool running: true
    property int duration: 1000
    property color spinnerColor: Theme.primary

    Accessible.role: Accessible.Animation
    Accessible.name: "Loading"

    implicitWidth: size
    implicitHeight: size

    Repeater {
        model: 8

        delegate: Rectangle {
            id: dot

            required property int index
            readonly property real angle: index * Math.PI / 4

            objectName: "dot"
            width: root.size / 6
            height: width
            radius: width / 2
            color: root.spinnerColor
            visible: root.running
            x: root.width / 2 + (root.size / 2 - width / 2) * Math.sin(angle) - width / 2
            y: root.height / 2 - (root.size / 2 - width / 2) * Math.cos(angle) - height / 2
            opacity: 1 - 0.1 * index

            SequentialAnimation on opacity {
                running: root.running && root.visible
                loops: Animation.Infinite

                PauseAnimation {
                    duration: dot.index * root.duration / 8
                }

                NumberAnimation {
                    from: 0.2
                    to: 1.0
                    duration: root.duration / 8
                    easing.type: Easing.InOutQuad
                }

                NumberAnimation {
                    from: 1.0
                    to: 0.2
                    duration: root.duration * 7 / 8
                    easing.type: Easing.InOutQuad
                }
            }
        }
    }
}
