import QtQuick

// A pill-shaped tag with an optional glyph and close button; it grows a little under the pointer.
Rectangle {
    id: root

    enum Type {
        Default,
        Primary,
        Success,
        Warning,
        Error,
        Info
    }

    property string text: ""
    property int chipType: TYChip.Type.Default
    property string iconText: ""
    property bool closable: false
    property bool outlined: false

    signal clicked()
    signal closeClicked()

    readonly property color typeColor: {
        switch (chipType) {
        case TYChip.Type.Primary: return Theme.primary
        case TYChip.Type.Success: return Theme.success
        case TYChip.Type.Warning: return Theme.warning
        case TYChip.Type.Error: return Theme.error
        case TYChip.Type.Info: return Theme.info
        default: return Theme.text
        }
    }
    // What the chip's content sits on: its tint over the window, or the window when outlined.
    property color backdrop: Theme.background
    readonly property color fillColor: outlined ? "transparent"
                                     : chipType === TYChip.Type.Default ? Theme.surfaceVariant
                                     : Qt.rgba(typeColor.r, typeColor.g, typeColor.b, 0.15)
    readonly property color _effectiveFill: outlined ? backdrop : Theme.over(fillColor, fillColor.a, backdrop)
    // The type's colour where it reads on the fill over the backdrop and over a card alike, else
    // the theme's text colour (or the readable one).
    readonly property color _cardFill: outlined ? Theme.surface : Theme.over(fillColor, fillColor.a, Theme.surface)
    readonly property color contentColor: Theme.contrastRatio(typeColor, _effectiveFill) >= 4.5
                                          && Theme.contrastRatio(typeColor, _cardFill) >= 4.5
                                          ? typeColor : Theme.readableOn(Theme.text, _effectiveFill)

    // Tab reaches the chip; Space or Return clicks it, Delete or Backspace clicks its close button.
    Accessible.role: Accessible.Button
    Accessible.name: root.text

    activeFocusOnTab: true
    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            clicked()
            event.accepted = true
        } else if (closable && (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)) {
            closeClicked()
            event.accepted = true
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -3
        radius: height / 2
        color: "transparent"
        border.width: Theme.borderWidthMedium
        border.color: Theme.borderFocus
        visible: root.activeFocus
    }

    // Glyph, close box and margins; the label has the rest and elides beyond it. A chip is a
    // short tag: it grows to 320 px at most.
    readonly property real _fixedRoom: (iconText !== "" ? Theme.iconSizeSmall + Theme.spacingSmall : 0)
                                       + (closable ? 16 + Theme.spacingSmall : 0) + 2 * Theme.spacingMedium
    implicitWidth: Math.min(320, _fixedRoom + chipLabel.implicitWidth)
    implicitHeight: Theme.buttonHeightSmall
    radius: height / 2
    color: fillColor
    border.width: outlined ? Theme.borderWidthMedium : 0
    border.color: chipType === TYChip.Type.Default ? Theme.edgeOn(backdrop) : typeColor
    scale: chipArea.containsMouse ? 1.05 : 1.0

    Behavior on scale {
        NumberAnimation {
            duration: Theme.animationDurationFast
            easing.type: Easing.OutCubic
        }
    }

    MouseArea {
        id: chipArea

        objectName: "chipArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }

    Row {
        id: content

        anchors.centerIn: parent
        spacing: Theme.spacingSmall

        Text {
            objectName: "glyph"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.iconText !== ""
            textFormat: Text.PlainText
            text: root.iconText
            color: root.contentColor
            font.family: Theme.iconFontFamily
            font.pixelSize: Theme.iconSizeSmall
        }

        Text {
            id: chipLabel

            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, root.width - root._fixedRoom))
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: root.text
            color: root.contentColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            verticalAlignment: Text.AlignVCenter
        }

        Rectangle {
            id: closeButton

            objectName: "closeButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.closable
            width: 16
            height: 16
            radius: 8
            color: closeArea.containsMouse ? Qt.rgba(0, 0, 0, 0.1) : "transparent"

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: FluentIconGlyph.cancelGlyph
                color: root.contentColor
                font.family: Theme.iconFontFamily
                font.pixelSize: 10
            }

            // Above the chip's own area: its click raises closeClicked alone.
            MouseArea {
                id: closeArea

                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.closeClicked()
            }
        }
    }
}
