import QtQuick
import QtQuick.Controls.Basic

// The thin progress bar, determinate or sweeping.
ProgressBar {
    id: control

    property bool showValue: false
    property color progressColor: Theme.primary
    property bool animated: true

    Accessible.role: Accessible.ProgressBar

    implicitWidth: 200
    implicitHeight: 6
    padding: 0
    clip: true

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 6
        radius: height / 2
        color: Theme.surface
        border.width: Theme.borderWidthThin
        border.color: Theme.border
    }

    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 6

        Rectangle {
            id: fill

            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: control.progressColor
            visible: !control.indeterminate

            Behavior on width {
                enabled: control.animated

                NumberAnimation {
                    duration: Theme.animationDurationMedium
                    easing.type: Easing.OutCubic
                }
            }
        }

        Rectangle {
            id: sweep

            objectName: "sweep"
            width: parent.width * 0.3
            height: parent.height
            radius: height / 2
            color: control.progressColor
            visible: control.indeterminate

            NumberAnimation on x {
                from: -sweep.width
                to: control.width
                duration: 1500
                easing.type: Easing.InOutQuad
                loops: Animation.Infinite
                running: control.indeterminate
            }
        }

        Text {
            objectName: "valueText"
            anchors.centerIn: parent
            visible: control.showValue && !control.indeterminate
            textFormat: Text.PlainText
            text: Math.round(control.value * 100) + "%"
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
        }
    }
}
