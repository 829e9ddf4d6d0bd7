import QtQuick
import QtQuick.Controls.Basic as Controls

// A multi-line text input whose lines wrap at its width and scroll vertically, with an error look.
Controls.ScrollView {
    id: root

    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property bool hasError: false
    property alias textArea: area
    property bool _isFocused: false
    property bool _isHovered: false

    implicitWidth: 300
    implicitHeight: 120
    clip: true
    contentWidth: availableWidth

    Controls.ScrollBar.horizontal.policy: Controls.ScrollBar.AlwaysOff
    Controls.ScrollBar.vertical: TYScrollBar {
        objectName: "verticalBar"
        parent: root
        x: root.width - width - 2
        y: 2
        height: root.height - 4
    }

    background: Rectangle {
        objectName: "frame"
        color: root.enabled ? Theme.surface : Theme.background
        radius: Theme.radiusMedium
        border.width: root._isFocused ? 2 : Theme.borderWidthThin
        border.color: !root.enabled ? Theme.border
                    : root.hasError ? Theme.error
                    : root._isFocused ? Theme.primary
                    : root._isHovered ? Theme.controlEdgeHover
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
    }

    Controls.TextArea {
        id: area

        objectName: "textArea"
        // Inside the view the text area takes the view's width by itself, so lines wrap at the
        // visible width (a width binding here loops through the view's content height).
        background: null
        textFormat: TextEdit.PlainText
        padding: Theme.spacingMedium
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeMedium
        color: root.enabled ? Theme.text : Theme.disabledText
        // The style's own placeholder colour is a fixed grey that all but vanishes on dark cards.
        placeholderTextColor: Theme.textMuted
        selectionColor: Theme.primary
        selectByMouse: true
        hoverEnabled: true

        Accessible.name: placeholderText
        Accessible.multiLine: true

        // Tab types a tab; Ctrl+Tab and Ctrl+Shift+Tab leave for the next and the previous control.
        Keys.onPressed: function(event) {
            if (!(event.modifiers & Qt.ControlModifier))
                return
            var forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
            if (!forward && event.key !== Qt.Key_Backtab && event.key !== Qt.Key_Tab)
                return
            var next = area.nextItemInFocusChain(forward)
            if (next && next !== area)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }

        onActiveFocusChanged: root._isFocused = activeFocus
        onHoveredChanged: root._isHovered = hovered
    }
}
