import QtQuick
import QtQuick.Controls.Basic

// A horizontal slider with an optional value bubble while dragging.
Slider {
    id: control

    property bool showValue: false
    property int decimals: 0

    Accessible.role: Accessible.Slider

    implicitWidth: 200
    implicitHeight: Theme.buttonHeightMedium

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Theme.surface
        border.width: Theme.borderWidthThin
        border.color: Theme.controlEdge

        Rectangle {
            objectName: "fill"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? Theme.primary : Theme.primaryDisabled

            Behavior on width {
                NumberAnimation {
                    duration: 50
                    easing.type: Easing.OutCubic
                }
            }
        }
    }

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 20
        height: 20
        radius: 10
        border.width: 2
        border.color: Theme.textOnPrimary
        color: !control.enabled ? Theme.primaryDisabled
             : control.pressed ? Theme.primaryPressed
             : control.hovered ? Theme.primaryHover
             : Theme.primary
        scale: control.pressed ? 1.1 : 1.0

        Behavior on color {
            ColorAnimation {
                duration: 150
                easing.type: Theme.animationEasingType
            }
        }

        Behavior on scale {
            NumberAnimation {
                duration: 150
                easing.type: Easing.OutCubic
            }
        }

        Rectangle {
            objectName: "bubble"
            anchors.horizontalCenter: parent.horizontalCenter
            y: -8 - height
            width: bubbleText.implicitWidth + 2 * Theme.spacingMedium
            height: 24
            radius: Theme.radiusSmall
            color: Theme.surface
            border.width: 1
            border.color: Theme.border
            visible: control.showValue && control.pressed

            Text {
                id: bubbleText

                objectName: "bubbleText"
                anchors.centerIn: parent
                // toFixed accepts 0 to 100 digits; other counts would throw.
                textFormat: Text.PlainText
                text: Number(control.value).toFixed(Math.min(Math.max(control.decimals, 0), 100))
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
        }

        // The kit's keyboard focus mark: a ring just outside the part it surrounds.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: width / 2
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: control.visualFocus
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
