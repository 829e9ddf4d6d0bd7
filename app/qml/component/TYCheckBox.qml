import QtQuick
import QtQuick.Controls.Basic

// A check box with a label, including the partly-checked state.
CheckBox {
    id: control

    // The mark and the partly-checked bar are drawn in the colour that reads on the box's
    // fill: on the primary fill of a checked box the on-primary colour, on the surface fills
    // (unchecked, or disabled) the theme's text colour, so they never turn white on white.
    readonly property color _markColor: !enabled ? Theme.disabledText : checked ? Theme.textOn(Theme.primary) : Theme.text

    Accessible.role: Accessible.CheckBox
    Accessible.name: control.text

    padding: Theme.spacingSmall
    spacing: Theme.spacingSmall
    implicitWidth: Math.max(indicator.width + leftPadding + rightPadding,
                            contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(indicator.height + topPadding + bottomPadding,
                             contentItem.implicitHeight + topPadding + bottomPadding)

    indicator: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: Theme.radiusSmall
        border.width: Theme.borderWidthMedium
        border.color: !control.enabled ? Theme.border
                    : control.checked ? Theme.primary
                    : control.hovered ? Theme.controlEdgeHover
                    : Theme.controlEdge
        color: {
            if (!control.enabled)
                return Theme.surfaceVariant
            if (control.checked)
                return control.pressed ? Theme.primaryPressed : control.hovered ? Theme.primaryHover : Theme.primary
            if (control.pressed)
                return Theme.surfaceVariant
            return control.hovered ? Theme.surfaceHover : Theme.surface
        }

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
                easing.type: Theme.animationEasingType
            }
        }

        Behavior on border.color {
            ColorAnimation {
                duration: Theme.animationDurationFast
                easing.type: Theme.animationEasingType
            }
        }

        Text {
            objectName: "checkMark"
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: FluentIconGlyph.checkMarkGlyph
            color: control._markColor
            font.family: Theme.iconFontFamily
            font.pixelSize: 12
            opacity: control.checked ? 1 : 0
            scale: control.checked ? 1 : 0

            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.OutBack
                }
            }

            Behavior on scale {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.OutBack
                }
            }
        }

        Rectangle {
            objectName: "partialBar"
            anchors.centerIn: parent
            width: parent.width - 8
            height: 2
            radius: 1
            color: control._markColor
            visible: control.checkState === Qt.PartiallyChecked
        }

        // The kit's keyboard focus mark: a ring just outside the part it surrounds.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.radiusSmall + 3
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
