import QtQuick
import QtQuick.Controls.Basic

// The icon-only action button: one glyph on a square or round themed background.
Button {
    id: control

    enum Size {
        Small,
        Medium,
        Large
    }

    enum Style {
        Standard,
        Subtle,
        Accent,
        Transparent
    }

    property string iconSource: ""
    property string toolTipText: ""
    property color iconColor: Theme.text
    property color iconHoverColor: Theme.primary
    property color iconPressedColor: Theme.primaryPressed
    property int buttonSize: TYIconButton.Size.Medium
    property int buttonStyle: TYIconButton.Style.Standard
    property bool circular: false

    readonly property int _side: buttonSize === TYIconButton.Size.Small ? 28
                               : buttonSize === TYIconButton.Size.Large ? 48 : 36
    readonly property int _glyphSize: buttonSize === TYIconButton.Size.Small ? 14
                                    : buttonSize === TYIconButton.Size.Large ? 20 : 16
    readonly property color _fillColor: {
        if (!enabled)
            return "transparent"
        switch (buttonStyle) {
        case TYIconButton.Style.Subtle:
            return pressed ? Theme.surfacePressed : hovered ? Theme.surfaceHover : Theme.surfaceVariant
        case TYIconButton.Style.Accent:
            return pressed ? Theme.primaryPressed : hovered ? Theme.primaryHover : Theme.primary
        case TYIconButton.Style.Transparent:
            return pressed ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
                 : hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.05)
                 : "transparent"
        default:
            return pressed ? Theme.surfacePressed : hovered ? Theme.surfaceHover : Theme.surface
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: control.toolTipText

    implicitWidth: _side
    implicitHeight: _side
    padding: 0

    onPressed: rippleAnimation.restart()

    ToolTip.visible: toolTipText !== "" && hovered
    ToolTip.text: toolTipText
    ToolTip.delay: 600

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.iconSource
        color: !control.enabled ? Theme.disabledText
             : control.pressed ? control.iconPressedColor
             : control.hovered ? control.iconHoverColor
             : control.iconColor
        font.family: Theme.iconFontFamily
        font.pixelSize: control._glyphSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }
    }

    background: Rectangle {
        implicitWidth: control._side
        implicitHeight: control._side
        radius: control.circular ? width / 2 : Theme.radiusSmall
        color: control._fillColor
        border.width: control.buttonStyle === TYIconButton.Style.Standard ? Theme.borderWidthThin : 0
        // Readable on the window and on a card (3:1); stronger under the pointer.
        border.color: control.hovered ? Theme.controlEdgeHover : Theme.controlEdge

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        Behavior on border.color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        // The keyboard focus ring, outside the fill so that it shows on every style.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: control.circular ? width / 2 : Theme.radiusSmall + 3
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: control.visualFocus
        }

        Rectangle {
            id: ripple

            objectName: "ripple"
            anchors.centerIn: parent
            width: 0
            height: width
            radius: width / 2
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.3)
            opacity: 0
        }

        ParallelAnimation {
            id: rippleAnimation

            NumberAnimation {
                target: ripple
                property: "width"
                from: 0
                to: control.width * 1.5
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutCubic
            }

            NumberAnimation {
                target: ripple
                property: "opacity"
                from: 0.5
                to: 0
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutCubic
            }
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
