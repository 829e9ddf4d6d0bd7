import QtQuick
import QtQuick.Controls.Basic as Controls

// The scroll bar of every scrolling area: a thin rounded handle that fades out hideDelay
// after use unless autoHide is false.
Controls.ScrollBar {
    id: control

    property bool autoHide: true
    property int hideDelay: 1000

    readonly property color _textColor: Theme.text

    padding: 2
    implicitWidth: vertical ? 12 : implicitContentWidth
    implicitHeight: horizontal ? 12 : implicitContentHeight
    // A bar whose policy is always-off stays hidden, as the base's policy means.
    visible: size < 1.0 && policy !== Controls.ScrollBar.AlwaysOff
    opacity: active || hovered || !autoHide ? 1.0 : 0.0

    Behavior on opacity {
        NumberAnimation {
            duration: Theme.animationDurationFast
            easing.type: Easing.OutCubic
        }
    }

    contentItem: Rectangle {
        implicitWidth: control.vertical ? 8 : 100
        implicitHeight: control.vertical ? 100 : 8
        radius: Math.min(width, height) / 2
        color: control.pressed ? Theme.primary
             : control.hovered ? Qt.rgba(control._textColor.r, control._textColor.g, control._textColor.b, 0.6)
             : Qt.rgba(control._textColor.r, control._textColor.g, control._textColor.b, 0.3)
        opacity: control.policy === Controls.ScrollBar.AlwaysOn || control.active || control.hovered ? 1.0 : 0.6

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        Behavior on opacity {
            NumberAnimation {
                duration: Theme.animationDurationFast
                easing.type: Easing.OutCubic
            }
        }
    }

    background: Rectangle {
        radius: Math.min(width, height) / 2
        color: control.hovered ? Qt.rgba(control._textColor.r, control._textColor.g, control._textColor.b, 0.1) : "transparent"

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    Timer {
        id: hideTimer

        objectName: "hideTimer"
        interval: control.hideDelay
        running: control.autoHide && control.active && !control.hovered
        onTriggered: control.active = false
    }
}
