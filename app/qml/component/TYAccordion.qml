import QtQuick

// A titled section that folds away: a click on the header (or Space and Return while it has the
// focus) opens or closes the content below it.
Item {
    id: root

    property string title: ""
    property string iconSource: ""
    property bool expanded: false
    default property alias content: contentItem.data

    implicitWidth: 400
    implicitHeight: header.height + body.height
    clip: true

    // Folding away a section that holds the focus hands it to the header, so typing never goes
    // into a hidden field.
    onExpandedChanged: {
        if (expanded)
            return
        for (var item = Window.activeFocusItem; item; item = item.parent) {
            if (item === body) {
                header.forceActiveFocus()
                return
            }
        }
    }

    Rectangle {
        id: header

        objectName: "header"
        width: parent.width
        height: Theme.buttonHeightLarge
        radius: Theme.radiusSmall
        color: headerArea.containsMouse ? Theme.surfaceHover : "transparent"
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: root.title
        Accessible.description: root.expanded ? "expanded" : "collapsed"
        Accessible.onPressAction: root.expanded = !root.expanded

        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root.expanded = !root.expanded
                event.accepted = true
            }
        }

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        Row {
            anchors.left: parent.left
            anchors.leftMargin: Theme.spacingMedium
            anchors.right: chevron.left
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.spacingSmall

            Text {
                objectName: "glyph"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.iconSource !== ""
                textFormat: Text.PlainText
                text: root.iconSource
                color: Theme.primary
                font.family: Theme.iconFontFamily
                font.pixelSize: 20
            }

            Text {
                objectName: "title"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - (root.iconSource !== "" ? 20 + parent.spacing : 0)
                textFormat: Text.PlainText
                text: root.title
                color: Theme.text
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMedium
                font.weight: Theme.fontWeightDemiBold
            }
        }

        Text {
            id: chevron

            objectName: "chevron"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingMedium
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: FluentIconGlyph.chevronDownGlyph
            color: Theme.textMuted
            font.family: Theme.iconFontFamily
            font.pixelSize: 12
            rotation: root.expanded ? 180 : 0

            Behavior on rotation {
                NumberAnimation {
                    duration: Theme.animationDurationMedium
                    easing.type: Easing.OutCubic
                }
            }
        }

        // The kit's keyboard focus mark, inside the header: the section clips what lies outside.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            radius: parent.radius
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: header.activeFocus
        }

        MouseArea {
            id: headerArea

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                header.forceActiveFocus(Qt.MouseFocusReason)
                root.expanded = !root.expanded
            }
        }
    }

    Item {
        id: body

        objectName: "body"
        y: header.height
        width: parent.width
        height: root.expanded ? contentItem.childrenRect.height + 2 * Theme.spacingMedium : 0
        // Folded away, the content leaves the Tab chain as well as the screen.
        visible: height > 0
        clip: true

        Behavior on height {
            NumberAnimation {
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutCubic
            }
        }

        Item {
            id: contentItem

            objectName: "contentArea"
            x: Theme.spacingMedium
            y: Theme.spacingMedium
            width: root.width - 2 * Theme.spacingMedium
            height: childrenRect.height
        }
    }
}
