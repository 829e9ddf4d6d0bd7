import QtQuick
import QtQuick.Controls.Basic

// The push button of every screen: five colour schemes, an optional glyph and a busy spinner.
Button {
    id: control

    enum Type {
        Primary,
        Secondary,
        Danger,
        Success,
        Ghost
    }

    property int buttonType: TYButton.Type.Primary
    property bool loading: false
    property string iconText: ""
    property int iconSize: Theme.iconSizeMedium

    readonly property bool _onSurface: buttonType === TYButton.Type.Secondary || buttonType === TYButton.Type.Ghost
    readonly property color _backgroundColor: {
        if (!enabled)
            return Theme.primaryDisabled
        switch (buttonType) {
        case TYButton.Type.Primary:
            return down ? Theme.primaryPressed : hovered ? Theme.primaryHover : Theme.primary
        case TYButton.Type.Secondary:
            return down ? Theme.surfaceVariant : hovered ? Theme.surfaceHover : Theme.surface
        case TYButton.Type.Danger:
            return down ? Theme.errorHover : Theme.error
        case TYButton.Type.Success:
            return down ? Theme.successHover : Theme.success
        case TYButton.Type.Ghost:
            return down ? Theme.surfaceVariant : hovered ? Theme.surfaceHover : "transparent"
        default:
            return Theme.primary
        }
    }
    // On a coloured fill the text takes whichever of the light and the dark text colour reads
    // (Success and Warning fills are too light for white).
    readonly property color _contentColor: !enabled ? Theme.disabledTextOn(_backgroundColor) : _onSurface ? Theme.text : Theme.textOn(_backgroundColor)
    readonly property color _spinnerColor: _onSurface ? Theme.primary : Theme.textOn(_backgroundColor)
    // The room the spinner or the glyph takes before the label.
    readonly property real _leadRoom: spinner.visible || glyph.visible ? control.iconSize + contentRow.spacing : 0

    implicitHeight: Theme.buttonHeightMedium
    implicitWidth: Math.max(100, implicitContentWidth + leftPadding + rightPadding)
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge
    topPadding: Theme.spacingSmall
    bottomPadding: Theme.spacingSmall

    onPressed: {
        if (!rippleAnimation.running)
            rippleAnimation.start()
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: loading ? "busy" : ""

    contentItem: Item {
        // The natural width, from the parts' own widths; a narrower button elides its label.
        readonly property real leadRoom: control._leadRoom

        implicitWidth: leadRoom + (label.visible ? label.implicitWidth : 0)
        implicitHeight: contentRow.implicitHeight

        Row {
            id: contentRow

            anchors.centerIn: parent
            spacing: Theme.spacingSmall

            Item {
                id: spinner

                objectName: "spinner"
                width: control.iconSize
                height: control.iconSize
                anchors.verticalCenter: parent.verticalCenter
                visible: control.loading

                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 2
                    border.color: control._spinnerColor
                }

                Rectangle {
                    width: control.iconSize / 4
                    height: width
                    radius: width / 2
                    x: parent.width - width
                    y: (parent.height - height) / 2
                    color: control._spinnerColor
                }

                NumberAnimation on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: control.loading
                }
            }

            Text {
                id: glyph

                objectName: "glyph"
                anchors.verticalCenter: parent.verticalCenter
                visible: control.iconText !== "" && !control.loading
                textFormat: Text.PlainText
                text: control.iconText
                color: control._contentColor
                font.family: Theme.iconFontFamily
                font.pixelSize: control.iconSize
            }

            Text {
                id: label

                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, Math.min(implicitWidth, control.availableWidth - control._leadRoom))
                elide: Text.ElideRight
                visible: control.text !== ""
                textFormat: Text.PlainText
                text: control.text
                color: control._contentColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMedium
                font.weight: Theme.fontWeightDemiBold
            }
        }
    }

    background: Rectangle {
        radius: Theme.radiusMedium
        color: control._backgroundColor
        // Secondary and Ghost buttons share the card's fill: their edge keeps them visible.
        border.width: control._onSurface ? Theme.borderWidthThin : 0
        border.color: !control.enabled ? Theme.borderHover
                    : control.hovered ? Theme.controlEdgeHover : Theme.controlEdge
        clip: true

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
                easing.type: Theme.animationEasingType
            }
        }

        // The keyboard focus ring, just inside the edge, in a colour that shows on the fill.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: 2
            radius: Math.max(0, parent.radius - 2)
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: control._onSurface ? Theme.borderFocus : control._contentColor
            visible: control.visualFocus
        }

        Rectangle {
            id: ripple

            objectName: "ripple"
            anchors.centerIn: parent
            width: 0
            height: width
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.3)
            opacity: 0
        }

        ParallelAnimation {
            id: rippleAnimation

            NumberAnimation {
                target: ripple
                property: "width"
                from: 0
                to: control.width * 2
                duration: 500
                easing.type: Easing.OutCubic
            }

            NumberAnimation {
                target: ripple
                property: "opacity"
                from: 0.5
                to: 0
                duration: 500
                easing.type: Easing.OutCubic
            }
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
