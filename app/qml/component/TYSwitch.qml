import QtQuick
import QtQuick.Controls.Basic

// An on/off switch with a sliding knob.
Switch {
    id: control

    // The name a screen reader gives a switch whose label stands beside it, not in it.
    property string accessibleName: ""

    Accessible.role: Accessible.CheckBox
    Accessible.name: control.text !== "" ? control.text : control.accessibleName

    padding: Theme.spacingSmall
    spacing: Theme.spacingMedium
    implicitWidth: indicator.width + leftPadding + rightPadding
                   + (text !== "" ? contentItem.implicitWidth + spacing : 0)
    implicitHeight: Math.max(indicator.height, contentItem.implicitHeight) + topPadding + bottomPadding

    indicator: Rectangle {
        implicitWidth: 44
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 11
        color: {
            if (!control.enabled)
                return Theme.surfaceVariant
            if (control.checked)
                return control.pressed ? Theme.primaryPressed : control.hovered ? Theme.primaryHover : Theme.primary
            return control.hovered ? Theme.surfaceHover : Theme.surface
        }
        border.width: control.checked ? 0 : Theme.borderWidthMedium
        border.color: control.enabled ? Theme.controlEdge : Theme.border

        Behavior on color {
            ColorAnimation {
                duration: 150
                easing.type: Theme.animationEasingType
            }
        }

        Rectangle {
            objectName: "knob"
            width: 16
            height: 16
            radius: 8
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            // The knob stands out from its track: the readable text colour on the checked
            // track, the control edge colour on the unchecked one.
            color: !control.enabled ? Theme.textDisabled
                 : control.checked ? Theme.textOn(Theme.primary) : Theme.controlEdge
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.1)

            Behavior on x {
                NumberAnimation {
                    duration: Theme.animationDurationFast
                    easing.type: Easing.OutCubic
                }
            }
        }

        // The kit's keyboard focus mark: a ring just outside the part it surrounds.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        textFormat: Text.PlainText
        text: control.text
        elide: Text.ElideRight
        color: control.enabled ? Theme.text : Theme.disabledText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeMedium
        verticalAlignment: Text.AlignVCenter
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
