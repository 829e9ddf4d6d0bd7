pragma ComponentBehavior: Bound
import QtQuick
import Qt5Compat.GraphicalEffects

// Gives its target a soft drop shadow through the target's layer. It draws nothing itself and
// never removes an effect it has set, so a former target keeps its shadow. The software scene
// graph runs no shader effects and would draw a layered target as nothing: there the target is
// left as it is, without a shadow.
Item {
    id: root

    property Item target: null
    property int shadowSize: 8
    property color shadowColor: Qt.rgba(0, 0, 0, 0.3)
    // Accepted from callers; the effect does not use it.
    property int radius: 8

    // Blur amount from 0 to 1, and the blur radius in pixels it stands for (a full blur spreads
    // over 32 pixels).
    readonly property real blur: Math.min(Math.max(shadowSize, 0) / 16.0, 1.0)
    readonly property real blurRadius: blur * 32

    // False until the item is in a window, and on the software scene graph.
    readonly property bool effectsDrawn: GraphicsInfo.api !== GraphicsInfo.Unknown
                                         && GraphicsInfo.api !== GraphicsInfo.Software

    function _applyEffect() {
        if (!target)
            return
        target.layer.effect = shadowEffect
        target.layer.enabled = effectsDrawn
    }

    visible: false

    onTargetChanged: _applyEffect()
    onEffectsDrawnChanged: _applyEffect()
    Component.onCompleted: _applyEffect()

    Component {
        id: shadowEffect

        DropShadow {
            horizontalOffset: 0
            verticalOffset: 2
            radius: root.blurRadius
            samples: 2 * Math.ceil(root.blurRadius) + 1
            color: root.shadowColor
            transparentBorder: true
        }
    }
}
