import QtQuick
import QtQuick.Controls.Basic

// A clipped list view with a TYScrollBar and a rounded hover-coloured highlight.
ListView {
    Accessible.role: Accessible.List

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    spacing: 0
    highlightMoveDuration: Theme.animationDurationFast
    highlightMoveVelocity: -1
    highlightFollowsCurrentItem: true

    ScrollBar.vertical: TYScrollBar {
        autoHide: true
    }

    highlight: Rectangle {
        color: Theme.surfaceHover
        radius: Theme.radiusSmall

        Behavior on y {
            NumberAnimation {
                duration: Theme.animationDurationFast
                easing.type: Easing.OutCubic
            }
        }
    }
}
