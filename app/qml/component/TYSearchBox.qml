import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts

// A one-line search field: Return asks for a search, every change of the text is reported, and
// the clear button empties the field.
Rectangle {
    id: root

    property alias text: field.text
    property alias placeholderText: field.placeholderText
    property bool clearButtonVisible: text !== ""
    readonly property alias textField: field

    signal searchRequested(string query)
    signal textEdited(string text)
    signal cleared()

    function _clear() {
        field.text = ""
        cleared()
        field.forceActiveFocus()
    }

    Accessible.role: Accessible.EditableText
    Accessible.name: root.placeholderText

    implicitWidth: 300
    implicitHeight: Theme.buttonHeightMedium
    radius: Theme.radiusMedium
    color: enabled ? Theme.surface : Theme.surfaceVariant
    border.width: field.activeFocus ? 2 : Theme.borderWidthThin
    border.color: !enabled ? Theme.border
                : field.activeFocus ? Theme.primary
                : hoverArea.hovered ? Theme.controlEdgeHover
                : Theme.controlEdge

    Behavior on border.width {
        NumberAnimation {
            duration: Theme.animationDurationFast
        }
    }

    Behavior on border.color {
        ColorAnimation {
            duration: Theme.animationDurationFast
        }
    }

    // Tracks the pointer over the whole box, the text field included; takes no clicks.
    HoverHandler {
        id: hoverArea

        cursorShape: Qt.IBeamCursor
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingSmall
        anchors.rightMargin: Theme.spacingSmall
        spacing: Theme.spacingSmall

        Text {
            objectName: "searchGlyph"
            textFormat: Text.PlainText
            text: FluentIconGlyph.searchGlyph
            color: field.activeFocus ? Theme.primary : Theme.textMuted
            font.family: Theme.iconFontFamily
            font.pixelSize: 16
            Layout.alignment: Qt.AlignVCenter

            Behavior on color {
                ColorAnimation {
                    duration: Theme.animationDurationFast
                }
            }
        }

        Controls.TextField {
            id: field

            objectName: "field"
            Accessible.name: root.placeholderText
            background: null
            padding: 0
            leftPadding: 0
            rightPadding: 0
            verticalAlignment: TextInput.AlignVCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeMedium
            color: root.enabled ? Theme.text : Theme.disabledText
            placeholderTextColor: Theme.textMuted
            selectionColor: Theme.primary
            selectedTextColor: Theme.textOn(Theme.primary)
            selectByMouse: true
            enabled: root.enabled
            Layout.fillWidth: true
            Layout.fillHeight: true

            onTextChanged: root.textEdited(text)
            Keys.onReturnPressed: function(event) {
                root.searchRequested(text)
                event.accepted = true
            }
            Keys.onEnterPressed: function(event) {
                root.searchRequested(text)
                event.accepted = true
            }
        }

        Rectangle {
            objectName: "clearButton"
            visible: root.clearButtonVisible
            implicitWidth: 20
            implicitHeight: 20
            radius: Theme.radiusSmall
            color: clearArea.containsMouse ? Theme.surfaceHover : "transparent"
            Layout.alignment: Qt.AlignVCenter

            Behavior on color {
                ColorAnimation {
                    duration: Theme.animationDurationFast
                }
            }

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: FluentIconGlyph.cancelGlyph
                color: Theme.textMuted
                font.family: Theme.iconFontFamily
                font.pixelSize: 12
            }

            MouseArea {
                id: clearArea

                anchors.fill: parent
                enabled: root.enabled
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root._clear()
            }
        }
    }
}
