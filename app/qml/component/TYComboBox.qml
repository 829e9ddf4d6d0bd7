pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

// The drop-down chooser, with a value lookup over a list model's value role.
ComboBox {
    id: control

    // The valueRole field of the current item, or "" when there is none.
    readonly property var selectedValue: {
        if (valueRole === "" || !model || typeof model.get !== "function")
            return ""
        if (currentIndex < 0 || currentIndex >= count)
            return ""
        var item = model.get(currentIndex)
        return item ? item[valueRole] : ""
    }

    // The first index whose valueRole field is strictly equal to value, or -1. Strict: a
    // number never matches its text.
    function indexOfValue(value) {
        if (valueRole === "" || !model || typeof model.get !== "function")
            return -1
        for (var i = 0; i < count; ++i) {
            var item = model.get(i)
            if (item && item[valueRole] === value)
                return i
        }
        return -1
    }

    // The label the box stands beside: a screen reader names the box by it, then reads the value.
    property string accessibleName: ""

    Accessible.role: Accessible.ComboBox
    Accessible.name: control.accessibleName !== "" ? control.accessibleName : control.displayText
    Accessible.description: control.displayText

    implicitWidth: 200
    implicitHeight: Theme.buttonHeightMedium
    leftPadding: Theme.spacingMedium
    rightPadding: Theme.spacingMedium + arrow.width + Theme.spacingSmall
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeMedium

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Theme.buttonHeightMedium
        radius: Theme.radiusMedium
        color: control.enabled ? Theme.surface : Theme.surfaceVariant
        border.width: Theme.borderWidthMedium
        border.color: control.pressed || control.popup.visible ? Theme.borderFocus
                    : control.hovered ? Theme.controlEdgeHover
                    : Theme.controlEdge

        Behavior on border.color {
            ColorAnimation {
                duration: Theme.animationDurationFast
                easing.type: Theme.animationEasingType
            }
        }

        // The kit's keyboard focus mark: a ring just outside the part it surrounds.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: Theme.radiusMedium + 3
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: control.visualFocus && !control.popup.visible
        }
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: arrow.width + control.spacing
        textFormat: Text.PlainText
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.text : Theme.disabledText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Text {
        id: arrow

        x: control.width - width - control.rightPadding + Theme.spacingSmall
        y: control.topPadding + (control.availableHeight - height) / 2
        textFormat: Text.PlainText
        text: FluentIconGlyph.chevronDownGlyph
        color: control.enabled ? Theme.textMuted : Theme.disabledText
        font.family: Theme.iconFontFamily
        font.pixelSize: Theme.iconSizeSmall
        rotation: control.popup.visible ? 180 : 0

        Behavior on rotation {
            NumberAnimation {
                duration: Theme.animationDurationFast
                easing.type: Easing.OutCubic
            }
        }
    }

    delegate: ItemDelegate {
        id: row

        required property int index
        required property var model
        property var modelData: model.modelData

        width: ListView.view ? ListView.view.width : control.width
        height: Theme.buttonHeightMedium
        highlighted: control.highlightedIndex === index
        padding: Theme.spacingMedium

        contentItem: Text {
            textFormat: Text.PlainText
            text: {
                if (!control.textRole)
                    return row.modelData !== undefined ? String(row.modelData) : ""
                var value = Array.isArray(control.model) ? row.modelData[control.textRole] : row.model[control.textRole]
                return value !== undefined ? String(value) : ""
            }
            color: row.highlighted ? Theme.textOn(Theme.primary) : Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeMedium
            // The chosen row stands out from the others also where the pointer is elsewhere.
            font.weight: row.index === control.currentIndex ? Theme.fontWeightDemiBold : Font.Normal
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: Theme.radiusSmall
            color: row.highlighted ? Theme.primary : row.hovered ? Theme.surfaceHover : "transparent"

            Rectangle {
                objectName: "currentMark"
                visible: row.index === control.currentIndex && !row.highlighted
                width: 3
                height: parent.height - 2 * Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                radius: 1
                color: Theme.accentTextOn(Theme.surface)
            }

            Behavior on color {
                ColorAnimation {
                    duration: 150
                }
            }
        }
    }

    popup: Popup {
        y: control.height + Theme.spacingSmall
        width: control.width
        padding: Theme.spacingSmall
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 300)

        contentItem: ListView {
            objectName: "popupList"
            implicitHeight: contentHeight
            clip: true
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex

            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Item {
            Rectangle {
                id: frame

                anchors.fill: parent
                color: Theme.surface
                border.width: Theme.borderWidthThin
                border.color: Theme.border
                radius: Theme.radiusMedium
            }

            TYShadow {
                target: frame
                shadowSize: 12
                shadowColor: Qt.rgba(0, 0, 0, 0.3)
            }
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
