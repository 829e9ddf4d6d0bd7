import QtQuick

// The framed surface that groups content; it can lift under the pointer and be clicked.
Rectangle {
    id: root

    property bool hoverable: false
    property bool clickable: false
    // Accepted from callers; the look does not depend on it.
    property int elevation: 1

    signal clicked()

    Accessible.role: Accessible.Pane

    radius: Theme.radiusLarge
    color: hoverable && area.containsMouse ? Theme.surfaceHover : Theme.surface
    border.width: Theme.borderWidthThin
    border.color: Theme.border
    scale: hoverable && area.containsMouse ? 1.02 : 1.0

    Behavior on color {
        ColorAnimation {
            duration: Theme.animationDurationFast
            easing.type: Theme.animationEasingType
        }
    }

    Behavior on scale {
        NumberAnimation {
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutCubic
        }
    }

    // Beneath the content, which is declared later and keeps its own input. It takes left
    // presses whatever the flags, so a card is never click-through.
    MouseArea {
        id: area

        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: root.hoverable || root.clickable
        cursorShape: root.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (root.clickable)
                root.clicked()
        }
    }
}
