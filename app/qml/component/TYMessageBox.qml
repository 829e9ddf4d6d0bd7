import QtQuick
import QtQuick.Layouts

// A modal message over its parent: a type icon and title, the message, an optional detail and a
// row of answer buttons. Every answer hides the box; the box keeps its settings for the next show.
FocusScope {
    id: root

    enum Type {
        Information,
        Warning,
        Error,
        Question,
        Success
    }

    enum Buttons {
        Ok,
        OkCancel,
        YesNo,
        YesNoCancel
    }

    property bool showing: false
    property string title: "提示"
    property string message: ""
    property string detailMessage: ""
    property int messageType: TYMessageBox.Type.Information
    property int buttons: TYMessageBox.Buttons.Ok
    property string primaryButtonText: ""
    property string secondaryButtonText: ""

    signal accepted()
    signal rejected()
    signal yesClicked()
    signal noClicked()
    signal closed()

    readonly property string _iconText: {
        switch (messageType) {
        case TYMessageBox.Type.Warning: return FluentIconGlyph.warningGlyph
        case TYMessageBox.Type.Error: return FluentIconGlyph.errorGlyph
        case TYMessageBox.Type.Question: return FluentIconGlyph.helpGlyph
        case TYMessageBox.Type.Success: return FluentIconGlyph.checkMarkGlyph
        default: return FluentIconGlyph.infoGlyph
        }
    }
    readonly property color _iconColor: {
        switch (messageType) {
        case TYMessageBox.Type.Warning: return Theme.warning
        case TYMessageBox.Type.Error: return Theme.error
        case TYMessageBox.Type.Question: return Theme.primary
        case TYMessageBox.Type.Success: return Theme.success
        default: return Theme.info
        }
    }
    // The height the message and the detail may take together: what the window leaves besides
    // the margins, the title, the buttons and the gaps between the rows.
    readonly property real _textRoom: height - 4 * Theme.spacingXXLarge - titleRow.implicitHeight
                                      - buttonRow.implicitHeight - 4 * column.spacing
    readonly property bool _yesNo: buttons === TYMessageBox.Buttons.YesNo || buttons === TYMessageBox.Buttons.YesNoCancel
    readonly property bool _ok: buttons === TYMessageBox.Buttons.Ok || buttons === TYMessageBox.Buttons.OkCancel
                                || buttons < 0 || buttons > TYMessageBox.Buttons.YesNoCancel
    readonly property bool _cancel: buttons === TYMessageBox.Buttons.OkCancel || buttons === TYMessageBox.Buttons.YesNoCancel

    function show() {
        showing = true
    }

    function hide() {
        showing = false
        closed()
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.title
    Accessible.description: root.message + (root.detailMessage !== "" ? "\n" + root.detailMessage : "")

    anchors.fill: parent
    z: Theme.zIndexModal
    visible: showing

    onShowingChanged: {
        if (showing)
            openAnimation.restart()
    }

    // The keyboard stays inside while the box shows: focus moves in on opening (to the first
    // control, or to the box itself when it holds none), Tab and Shift+Tab wrap round at the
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

    // Keys its buttons leave unused stop here and never reach what lies behind.
    Keys.onPressed: function(event) { event.accepted = true }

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

        // Swallows every click and wheel turn: the box is answered by its buttons only.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: function(wheel) { wheel.accepted = true }
        }
    }

    Rectangle {
        id: box

        objectName: "box"
        anchors.centerIn: parent
        // Never larger than what it covers: a long message scrolls inside the box, and the title
        // and the buttons stay in view.
        width: Math.min(450, root.width - 2 * Theme.spacingXXLarge)
        height: Math.min(column.implicitHeight + 2 * Theme.spacingXXLarge, root.height - 2 * Theme.spacingXXLarge)
        radius: Theme.radiusMedium
        color: Theme.surface
        border.width: Theme.borderWidthThin
        border.color: Theme.border

        TYShadow {
            target: box
            shadowSize: 16
            shadowColor: Qt.rgba(0, 0, 0, 0.4)
        }

        ColumnLayout {
            id: column

            anchors.fill: parent
            anchors.margins: Theme.spacingXXLarge
            spacing: Theme.spacingLarge

            RowLayout {
                id: titleRow

                spacing: Theme.spacingMedium
                Layout.fillWidth: true

                Text {
                    objectName: "icon"
                    textFormat: Text.PlainText
                    text: root._iconText
                    color: root._iconColor
                    font.family: Theme.iconFontFamily
                    font.pixelSize: 32
                }

                Text {
                    objectName: "title"
                    textFormat: Text.PlainText
                    text: root.title
                    elide: Text.ElideRight
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeHeading
                    font.weight: Theme.fontWeightDemiBold
                    Layout.fillWidth: true
                }
            }

            ScrollingText {
                id: messageArea

                labelName: "message"
                room: root._textRoom
                text: root.message
                color: Theme.text
                pixelSize: Theme.fontSizeMedium
            }

            ScrollingText {
                labelName: "detail"
                room: root._textRoom - (messageArea.visible ? messageArea.height + column.spacing : 0)
                text: root.detailMessage
                color: Theme.textMuted
                pixelSize: Theme.fontSizeSmall
            }

            Item {
                Layout.fillHeight: true
            }

            RowLayout {
                id: buttonRow

                spacing: Theme.spacingMedium
                Layout.alignment: Qt.AlignRight

                TYButton {
                    objectName: "yesButton"
                    visible: root._yesNo
                    text: root.primaryButtonText !== "" ? root.primaryButtonText : "是"
                    buttonType: TYButton.Type.Primary
                    onClicked: {
                        root.yesClicked()
                        root.accepted()
                        root.hide()
                    }
                }

                TYButton {
                    objectName: "noButton"
                    visible: root._yesNo
                    text: root.secondaryButtonText !== "" ? root.secondaryButtonText : "否"
                    buttonType: TYButton.Type.Secondary
                    onClicked: {
                        root.noClicked()
                        root.hide()
                    }
                }

                TYButton {
                    objectName: "okButton"
                    visible: root._ok
                    text: root.primaryButtonText !== "" ? root.primaryButtonText : "确定"
                    buttonType: TYButton.Type.Primary
                    onClicked: {
                        root.accepted()
                        root.hide()
                    }
                }

                TYButton {
                    objectName: "cancelButton"
                    visible: root._cancel
                    text: root.secondaryButtonText !== "" ? root.secondaryButtonText : "取消"
                    buttonType: TYButton.Type.Secondary
                    onClicked: {
                        root.rejected()
                        root.hide()
                    }
                }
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

    // A text of the box: as tall as it is when there is room, scrolled within what the box has
    // left otherwise.
    component ScrollingText: Flickable {
        id: area

        property alias text: label.text
        property alias labelName: label.objectName
        property alias color: label.color
        property alias pixelSize: label.font.pixelSize
        // The most height it may take; it never takes more than its text needs.
        property real room: label.implicitHeight

        visible: label.text !== ""
        clip: true
        contentWidth: width
        contentHeight: label.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(0, Math.min(label.implicitHeight, room))

        Text {
            id: label

            width: area.width
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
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
            target: box
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutCubic
        }

        NumberAnimation {
            target: box
            property: "scale"
            from: 0.9
            to: 1
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutBack
        }
    }
}
