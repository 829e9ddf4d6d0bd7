pragma ComponentBehavior: Bound
import QtQuick

// A row (or column) of mutually exclusive option buttons. Options are texts, or objects with
// `text` and optional `icon` and `value`. Left and Right (Up and Down when vertical) move the
// highlight while the group has the focus, Space and Return choose it.
FocusScope {
    id: root

    enum Size {
        Small,
        Medium,
        Large
    }

    property var options: []
    property int currentIndex: 0
    property int buttonSize: TYToggleButtonGroup.Size.Medium
    property int orientation: Qt.Horizontal

    signal valueChanged(var value)

    readonly property int _height: buttonSize === TYToggleButtonGroup.Size.Small ? Theme.buttonHeightSmall
                                 : buttonSize === TYToggleButtonGroup.Size.Large ? Theme.buttonHeightLarge
                                 : Theme.buttonHeightMedium
    readonly property bool _vertical: orientation === Qt.Vertical
    readonly property int _count: options ? options.length : 0
    property int _focusIndex: currentIndex

    function optionText(option) {
        if (option !== null && typeof option === "object")
            return option.text !== undefined ? String(option.text) : ""
        return String(option)
    }

    function optionIcon(option) {
        return option !== null && typeof option === "object" && typeof option.icon === "string" ? option.icon : ""
    }

    function optionValue(option) {
        if (option !== null && typeof option === "object")
            return option.value !== undefined ? option.value : option.text
        return option
    }

    function choose(index) {
        if (index < 0 || index >= _count)
            return
        currentIndex = index
        _focusIndex = index
        valueChanged(optionValue(options[index]))
    }

    Accessible.role: Accessible.Grouping

    implicitWidth: _vertical ? 100 : 100 * _count
    implicitHeight: _vertical ? _height * _count : _height
    activeFocusOnTab: true

    Keys.onPressed: function(event) {
        var back = _vertical ? Qt.Key_Up : Qt.Key_Left
        var forward = _vertical ? Qt.Key_Down : Qt.Key_Right
        if (event.key === back && _focusIndex > 0) {
            --_focusIndex
            event.accepted = true
        } else if (event.key === forward && _focusIndex < _count - 1) {
            ++_focusIndex
            event.accepted = true
        } else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            choose(_focusIndex)
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: Theme.surface
        border.width: Theme.borderWidthThin
        border.color: Theme.controlEdge
    }

    Grid {
        anchors.fill: parent
        columns: root._vertical ? 1 : Math.max(1, root._count)

        Repeater {
            model: root.options

            delegate: Rectangle {
                id: option

                required property int index
                required property var modelData
                readonly property bool selected: index === root.currentIndex
                readonly property bool hovered: optionArea.containsMouse
                readonly property color fill: selected ? Theme.primary
                                            : hovered ? Theme.surfaceHover : "transparent"

                objectName: "option"
                width: root._vertical ? root.width : root.width / Math.max(1, root._count)
                height: root._vertical ? root.height / Math.max(1, root._count) : root.height
                radius: Theme.radiusMedium
                color: fill
                border.width: root.activeFocus && index === root._focusIndex ? Theme.borderWidthMedium : 0
                border.color: selected ? Theme.textOn(Theme.primary) : Theme.borderFocus

                Behavior on color {
                    ColorAnimation {
                        duration: Theme.animationDurationFast
                    }
                }

                Row {
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 2 * Theme.spacingSmall)
                    spacing: Theme.spacingXSmall

                    Text {
                        objectName: "glyph"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        textFormat: Text.PlainText
                        text: root.optionIcon(option.modelData)
                        color: label.color
                        font.family: Theme.iconFontFamily
                        font.pixelSize: Theme.iconSizeSmall
                    }

                    Text {
                        id: label

                        objectName: "label"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, option.width - 2 * Theme.spacingSmall)
                        textFormat: Text.PlainText
                        text: root.optionText(option.modelData)
                        elide: Text.ElideRight
                        color: option.selected ? Theme.textOn(Theme.primary) : Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeMedium
                    }
                }

                MouseArea {
                    id: optionArea

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        root.forceActiveFocus(Qt.MouseFocusReason)
                        root.choose(option.index)
                    }
                }
            }
        }
    }
}
