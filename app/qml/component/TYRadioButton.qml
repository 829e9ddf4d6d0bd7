import QtQuick
import QtQuick.Controls.Basic

// A radio button with a label and a ripple on press.
RadioButton {
    id: control

    Accessible.role: Accessible.RadioButton
    Accessible.name: control.text

    padding: Theme.spacingSmall
    spacing: Theme.spacingMedium
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    onPressed: {
        if (!rippleAnimation.running)
            rippleAnimation.start()
    }
    onCheckedChanged: {
        if (checked)
            dotAnimation.restart()
    }

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 10
        color: control.enabled ? Theme.surface : Theme.surfaceVariant
        border.width: Theme.borderWidthMedium
        border.color: !control.enabled ? Theme.border
                    : control.checked ? Theme.primary
                    : control.hovered ? Theme.controlEdgeHover
                    : Theme.controlEdge

        Behavior on border.color {
            ColorAnimation {
                duration: 150
                easing.type: Theme.animationEasingType
            }
        }

        Rectangle {
            id: ripple

            objectName: "ripple"
            anchors.fill: parent
            radius: width / 2
            color: Theme.primary
            opacity: 0
        }

        Rectangle {
            id: dot

            objectName: "dot"
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: control.enabled ? Theme.primary : Theme.primaryDisabled
            visible: control.checked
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

    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        textFormat: Text.PlainText
        text: control.text
        elide: Text.ElideRight
        color: control.enabled ? Theme.text : Theme.disabledText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeMedium
        verticalAlignment: Text.AlignVCenter

        Behavior on color {
            ColorAnimation {
                duration: 150
            }
        }
    }

    ParallelAnimation {
        id: rippleAnimation

        NumberAnimation {
            target: ripple
            property: "opacity"
            from: 0.3
            to: 0
            duration: 400
        }

        NumberAnimation {
            target: ripple
            property: "scale"
            from: 1
            to: 2
            duration: 400
        }
    }

    NumberAnimation {
        id: dotAnimation

        target: dot
        property: "scale"
        from: 0
        to: 1
        duration: 150
        easing.type: Easing.OutBack
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
