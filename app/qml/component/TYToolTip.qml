import QtQuick
import QtQuick.Controls.Basic as Controls

// The kit's tool tip: shown while visible, after tipDelay, for at most five seconds.
Controls.ToolTip {
    id: control

    property int tipDelay: 500

    delay: tipDelay
    timeout: 5000
    leftPadding: Theme.spacingMedium
    rightPadding: Theme.spacingMedium
    topPadding: Theme.spacingSmall - 2
    bottomPadding: Theme.spacingSmall - 2
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeSmall

    contentItem: Text {
        textFormat: Text.PlainText
        text: control.text
        font: control.font
        color: Theme.text
        wrapMode: Text.WordWrap
    }

    background: Rectangle {
        id: tipBackground

        color: Theme.surfaceVariant
        border.width: Theme.borderWidthThin
        border.color: Theme.border
        radius: Theme.radiusSmall

        TYShadow {
            target: tipBackground
            shadowSize: 8
            shadowColor: Theme.shadowMedium
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.animationDurationFast
            easing.type: Easing.OutCubic
        }
    }

    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: Theme.animationDurationFast
            easing.type: Easing.InCubic
        }
    }
}
