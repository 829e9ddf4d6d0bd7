import QtQuick

// A short result message at the bottom centre of its parent: a coloured box with a glyph,
// a countdown strip, and a fade. A new message replaces the one on screen.
Item {
    id: root

    enum Type {
        Success,
        Error,
        Warning,
        Info
    }

    property int toastType: TYToast.Type.Info
    property string message: ""
    property int duration: 3000
    property bool autoHide: true
    property bool _showing: false

    readonly property bool _knownType: toastType >= TYToast.Type.Success && toastType <= TYToast.Type.Info
    readonly property color _boxColor: {
        switch (toastType) {
        case TYToast.Type.Success: return Theme.success
        case TYToast.Type.Error: return Theme.error
        case TYToast.Type.Warning: return Theme.warning
        case TYToast.Type.Info: return Theme.info
        default: return Theme.surface
        }
    }
    // A box of an unknown type is drawn in the surface colour, on which the on-primary colour
    // can be white on white: its text takes the theme's text colour.
    // Success and Warning fills are too light for white: the text takes whichever of the light
    // and the dark text colour reads on the box, with a margin (the Info blue reads 4.53:1 with
    // the dark text colour, which the fade or antialiasing takes under 4.5:1: it takes black).
    readonly property color _textColor: _knownType ? Theme.messageTextOn(_boxColor) : Theme.text
    readonly property string _glyph: {
        switch (toastType) {
        case TYToast.Type.Success: return FluentIconGlyph.checkMarkGlyph
        case TYToast.Type.Error: return FluentIconGlyph.errorGlyph
        case TYToast.Type.Warning: return FluentIconGlyph.warningGlyph
        default: return FluentIconGlyph.infoGlyph
        }
    }

    function show(msg, type, dur) {
        message = msg
        toastType = type === undefined ? TYToast.Type.Info : type
        duration = dur === undefined ? 3000 : dur
        _showing = true
        if (autoHide) {
            hideTimer.restart()
            progressAnimation.restart()
        }
    }

    function hide() {
        _showing = false
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.message
    // A faded toast is gone for a screen reader too.
    visible: root._showing || container.opacity > 0

    width: box.width
    height: box.height
    z: Theme.zIndexToast
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 50

    Item {
        id: container

        objectName: "container"
        anchors.fill: parent
        opacity: root._showing ? 1 : 0
        scale: root._showing ? 1 : 0.8
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation {
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutCubic
            }
        }

        Behavior on scale {
            NumberAnimation {
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutBack
            }
        }

        TYShadow {
            target: box
            shadowSize: 12
            shadowColor: Qt.rgba(0, 0, 0, 0.3)
        }

        Rectangle {
            id: box

            objectName: "box"
            width: Math.min(500, content.width + 2 * Theme.spacingXLarge)
            height: content.height + 2 * Theme.spacingMedium
            radius: Theme.radiusMedium
            color: root._boxColor

            Row {
                id: content

                anchors.centerIn: parent
                spacing: Theme.spacingMedium

                Text {
                    id: glyph

                    objectName: "glyph"
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: root._glyph
                    color: root._textColor
                    font.family: Theme.iconFontFamily
                    font.pixelSize: Theme.iconSizeMedium
                }

                Text {
                    objectName: "messageText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(Math.ceil(implicitWidth), 500 - 2 * Theme.spacingXLarge - glyph.width - parent.spacing)
                    textFormat: Text.PlainText
                    text: root.message
                    color: root._textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeMedium
                    // At word boundaries; a word longer than a line (a path, an address)
                    // is broken inside rather than drawn out of the box.
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }

            Item {
                objectName: "strip"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: box.radius
                anchors.rightMargin: box.radius
                anchors.bottomMargin: box.radius
                height: 3
                clip: true
                visible: root.autoHide && root._showing

                Rectangle {
                    objectName: "stripBar"
                    width: (box.width - 2 * box.radius) * (1 - hideTimer.progress)
                    height: parent.height
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.3)
                }
            }
        }
    }

    Timer {
        id: hideTimer

        objectName: "hideTimer"
        property real progress: 0

        interval: root.duration
        onRunningChanged: {
            if (!running) {
                progressAnimation.stop()
                progress = 0
            }
        }
        onTriggered: {
            root.hide()
            progress = 0
        }
    }

    NumberAnimation {
        id: progressAnimation

        target: hideTimer
        property: "progress"
        from: 0
        to: 1
        duration: root.duration
    }
}
