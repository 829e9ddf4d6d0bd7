import QtQuick

// A modal dialog over its parent: a dimming overlay and a centred panel with a title bar, the
// content declared inside it and an optional footer of buttons. Escape closes it.
FocusScope {
    id: root

    property bool showing: false
    property string title: "Dialog"
    property int dialogWidth: 400
    property int dialogHeight: 300
    property bool closeOnOverlay: true
    property bool showCloseButton: true
    property list<Item> footer
    default property alias content: contentArea.data

    signal accepted()
    signal rejected()
    signal closed()

    function show() {
        showing = true
    }

    function hide() {
        showing = false
        closed()
    }

    function accept() {
        showing = false
        accepted()
    }

    function reject() {
        showing = false
        rejected()
    }

    Accessible.role: Accessible.Dialog
    Accessible.name: root.title

    anchors.fill: parent
    z: Theme.zIndexModal
    visible: showing
    focus: showing

    onShowingChanged: {
        if (showing)
            openAnimation.restart()
    }

    // The keyboard stays inside while the dialog shows: focus moves in on opening (to the first
    // control, or to the dialog itself when it holds none), Tab and Shift+Tab wrap round at the
    // guards on either end, and focus goes back on closing to where it was before.
    property Item _focusBefore: null

    function _holds(item) {
        for (var p = item; p; p = p.parent) {
            if (p === root)
                return true
        }
        return false
    }

    function _focusFirst(forward) {
        var from = forward ? startGuard : endGuard
        var next = from.nextItemInFocusChain(forward)
        if (next && next !== startGuard && next !== endGuard && _holds(next))
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        else
            focusHolder.forceActiveFocus()
    }

    function _trapFocus() {
        if (!_holds(Window.activeFocusItem))
            _focusBefore = Window.activeFocusItem
        _focusFirst(true)
    }

    function _releaseFocus() {
        var before = _focusBefore
        _focusBefore = null
        if (before && before.visible && (!Window.activeFocusItem || _holds(Window.activeFocusItem)))
            before.forceActiveFocus()
    }

    // Shown from the start, it takes the focus once it is in its window.
    Window.onWindowChanged: {
        if (Window.window && visible && showing)
            _trapFocus()
    }
    onVisibleChanged: {
        if (visible && showing)
            _trapFocus()
        else if (!visible)
            _releaseFocus()
    }

    function _placeFooter() {
        for (var i = 0; i < footer.length; ++i)
            footer[i].parent = footerRow
    }

    onFooterChanged: _placeFooter()
    Component.onCompleted: _placeFooter()

    // Keys its controls leave unused stop here and never reach what lies behind.
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Escape)
            hide()
        event.accepted = true
    }

    Item {
        id: startGuard

        activeFocusOnTab: true
        onActiveFocusChanged: {
            if (activeFocus)
                root._focusFirst(false)
        }
    }

    Item {
        id: focusHolder
    }

    Rectangle {
        id: overlay

        objectName: "overlay"
        anchors.fill: parent
        color: Theme.overlay

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: {
                if (root.closeOnOverlay)
                    root.hide()
            }
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: panel

        objectName: "panel"
        anchors.centerIn: parent
        width: root.dialogWidth
        height: root.dialogHeight
        radius: Theme.radiusLarge
        color: Theme.surface
        border.width: Theme.borderWidthThin
        border.color: Theme.border
        clip: false

        TYShadow {
            target: panel
            shadowSize: 16
            shadowColor: Qt.rgba(0, 0, 0, 0.4)
        }

        // Clicks on the panel stop here and never reach the overlay.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Rectangle {
            id: titleBar

            objectName: "titleBar"
            x: panel.border.width
            y: panel.border.width
            width: parent.width - 2 * panel.border.width
            height: 56
            radius: Theme.radiusLarge
            color: Theme.surfaceVariant

            // Square lower corners against the content.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: Theme.radiusLarge
                color: parent.color
            }

            Text {
                objectName: "title"
                anchors.left: parent.left
                anchors.leftMargin: Theme.spacingLarge
                anchors.right: closeButton.visible ? closeButton.left : parent.right
                anchors.rightMargin: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: root.title
                elide: Text.ElideRight
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeTitle
                font.weight: Theme.fontWeightDemiBold
            }

            Rectangle {
                id: closeButton

                objectName: "closeButton"
                visible: root.showCloseButton
                width: 32
                height: 32
                radius: Theme.radiusSmall
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                color: closeArea.containsMouse ? Theme.error : "transparent"

                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "\uE711"
                    color: closeArea.containsMouse ? Theme.textOn(Theme.error) : Theme.textMuted
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 12
                }

                MouseArea {
                    id: closeArea

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.hide()
                }
            }
        }

        Item {
            id: contentArea

            // Between the 56 px title bar and the 72 px footer bar, measured from the panel's
            // edges: the bars sit inside the panel's border, and the content keeps its full share.
            objectName: "contentArea"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: titleBar.height + Theme.spacingLarge
            anchors.bottomMargin: (footerBar.visible ? footerBar.height : 0) + Theme.spacingLarge
            anchors.leftMargin: Theme.spacingLarge
            anchors.rightMargin: Theme.spacingLarge
        }

        Rectangle {
            id: footerBar

            objectName: "footerBar"
            visible: root.footer.length > 0
            x: panel.border.width
            width: parent.width - 2 * panel.border.width
            height: 72
            anchors.bottom: parent.bottom
            anchors.bottomMargin: panel.border.width
            radius: Theme.radiusLarge
            color: Theme.surfaceVariant

            Rectangle {
                width: parent.width
                height: Theme.radiusLarge
                color: parent.color
            }

            Row {
                id: footerRow

                anchors.centerIn: parent
                spacing: Theme.spacingMedium
            }
        }
    }

    Item {
        id: endGuard

        activeFocusOnTab: true
        onActiveFocusChanged: {
            if (activeFocus)
                root._focusFirst(true)
        }
    }

    ParallelAnimation {
        id: openAnimation

        NumberAnimation {
            target: overlay
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.animationDurationMedium
        }

        NumberAnimation {
            target: panel
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.animationDurationMedium
        }

        NumberAnimation {
            target: panel
            property: "scale"
            from: 0.7
            to: 1
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutBack
        }
    }
}
