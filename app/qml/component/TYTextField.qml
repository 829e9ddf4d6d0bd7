import QtQuick
import QtQuick.Controls.Basic

// The single-line text input: error state, decorative glyphs at either end and a focus
// underline that grows out of the centre.
TextField {
    id: control

    // Accepted and stored; the field draws neither label nor error text.
    property string label: ""
    property bool showLabel: label !== ""
    property bool error: false
    property string errorText: ""
    property string prefixIcon: ""
    property string suffixIcon: ""

    readonly property color _glyphColor: activeFocus ? Theme.primary : Theme.textMuted

    // What a screen reader calls the field: its label, else its placeholder. A password field
    // is named by this property (the accessibility factory reads it where Qt's attached
    // Accessible.name reads empty).
    readonly property string accessibleName: control.label !== "" ? control.label : control.placeholderText

    Accessible.role: Accessible.EditableText
    Accessible.name: control.accessibleName
    Accessible.passwordEdit: control.echoMode !== TextInput.Normal

    implicitWidth: 200
    implicitHeight: Theme.buttonHeightMedium
    leftPadding: prefixIcon !== "" ? Theme.spacingXLarge + Theme.iconSizeMedium : Theme.spacingMedium
    rightPadding: suffixIcon !== "" ? Theme.spacingXLarge + Theme.iconSizeMedium : Theme.spacingMedium
    topPadding: Theme.spacingSmall
    bottomPadding: Theme.spacingSmall
    verticalAlignment: TextInput.AlignVCenter
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeMedium
    color: enabled ? Theme.text : Theme.disabledText
    selectionColor: Theme.primary
    selectedTextColor: Theme.textOn(selectionColor)
    placeholderTextColor: Theme.textMuted

    background: Rectangle {
        radius: Theme.radiusMedium
        color: control.enabled ? Theme.surface : Theme.surfaceVariant
        border.width: Theme.borderWidthMedium
        border.color: control.error ? Theme.error
                    : !control.enabled ? Theme.border
                    : control.activeFocus ? Theme.borderFocus
                    : control.hovered ? Theme.controlEdgeHover
                    : Theme.controlEdge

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
            objectName: "prefixGlyph"
            x: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            visible: control.prefixIcon !== ""
            textFormat: Text.PlainText
            text: control.prefixIcon
            color: control._glyphColor
            font.family: Theme.iconFontFamily
            font.pixelSize: Theme.iconSizeMedium

            Behavior on color {
                ColorAnimation {
                    duration: 150
                }
            }
        }

        Text {
            objectName: "suffixGlyph"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            visible: control.suffixIcon !== ""
            textFormat: Text.PlainText
            text: control.suffixIcon
            color: control._glyphColor
            font.family: Theme.iconFontFamily
            font.pixelSize: Theme.iconSizeMedium

            Behavior on color {
                ColorAnimation {
                    duration: 150
                }
            }
        }

        Rectangle {
            objectName: "underline"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.borderWidthMedium
            width: control.activeFocus ? parent.width - 2 * parent.radius : 0
            height: 2
            radius: 1
            color: Theme.primary

            Behavior on width {
                NumberAnimation {
                    duration: Theme.animationDurationMedium
                    easing.type: Easing.OutCubic
                }
            }
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.IBeamCursor : Qt.ForbiddenCursor
    }
}
