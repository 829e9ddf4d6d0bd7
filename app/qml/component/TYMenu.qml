import QtQuick
import QtQuick.Controls.Basic as Controls

// The pop-up menu: one row per entry object. Entries are read by property name, so any object
// with some of the properties of TYMenuItem serves; a missing property counts as visible and
// enabled, every other flag false, no text and no glyph.
Controls.Popup {
    id: control

    property var menuItems: []
    // Objects declared inside the menu become entries, not visual children.
    default property list<QtObject> contentData
    property Component header: null

    implicitWidth: 200
    implicitHeight: column.implicitHeight + 2 * padding
    padding: Theme.spacingSmall
    modal: true
    dim: false
    closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside

    contentItem: Column {
        id: column

        spacing: Theme.spacingXSmall

        Component.onCompleted: {
            if (control.menuItems.length > 0 || control.contentData.length === 0)
                return
            var entries = []
            for (var i = 0; i < control.contentData.length; ++i) {
                var object = control.contentData[i]
                if (String(object).indexOf("Component") < 0)
                    entries.push(object)
            }
            control.menuItems = entries
        }

        Loader {
            width: parent.width
            active: control.header !== null
            visible: active
            sourceComponent: control.header
        }

        Repeater {
            model: control.menuItems

            delegate: Item {
                id: row

                required property var modelData
                readonly property var entry: modelData
                readonly property bool isSeparator: read("separator") === true
                readonly property bool isHidden: read("visible") === false
                readonly property bool isEnabled: read("enabled") !== false
                readonly property bool isDestructive: read("isDestructive") === true
                readonly property bool hasSubmenu: read("hasSubmenu") === true
                readonly property bool checkable: read("checkable") === true
                readonly property bool hasIcon: typeof read("iconText") === "string" && read("iconText") !== ""
                readonly property bool hovered: area.containsMouse

                // An entry's property, or undefined; an entry object destroyed before the menu
                // reads as an empty entry.
                function read(name) {
                    return entry ? entry[name] : undefined
                }

                objectName: "menuRow"
                width: column.width
                height: isHidden ? 0 : isSeparator ? 1 : Theme.buttonHeightMedium
                visible: !isHidden

                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width - 2 * Theme.spacingMedium
                    height: 1
                    color: Theme.border
                    visible: row.isSeparator
                }

                Rectangle {
                    objectName: "hoverFill"
                    anchors.fill: parent
                    radius: Theme.radiusSmall
                    visible: !row.isSeparator
                    color: !row.hovered ? "transparent"
                         : row.isDestructive ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1)
                         : Theme.surfaceHover

                    Behavior on color {
                        ColorAnimation {
                            duration: Theme.animationDurationFast
                        }
                    }
                }

                Row {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.rightMargin: Theme.spacingMedium
                    spacing: Theme.spacingMedium
                    visible: !row.isSeparator

                    Text {
                        objectName: "icon"
                        width: Theme.iconSizeSmall
                        height: parent.height
                        visible: row.hasIcon
                        text: row.hasIcon ? row.read("iconText") : ""
                        color: !row.isEnabled ? Theme.textDisabled
                             : row.isDestructive ? Theme.error
                             : row.hovered ? Theme.primary
                             : Theme.text
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter

                        Behavior on color {
                            ColorAnimation {
                                duration: 150
                            }
                        }
                    }

                    Text {
                        objectName: "check"
                        width: 16
                        height: parent.height
                        visible: row.checkable
                        opacity: row.read("checked") === true ? 1 : 0
                        text: FluentIconGlyph.checkMarkGlyph
                        color: Theme.primary
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }

                    Text {
                        objectName: "text"
                        width: parent.width - (row.hasIcon ? 28 : 0) - (row.checkable ? 28 : 0) - (row.hasSubmenu ? 28 : 0)
                        height: parent.height
                        text: row.read("text") !== undefined && row.read("text") !== null ? String(row.read("text")) : ""
                        color: !row.isEnabled ? Theme.textDisabled : row.isDestructive ? Theme.error : Theme.text
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeMedium
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight

                        Behavior on color {
                            ColorAnimation {
                                duration: 150
                            }
                        }
                    }

                    Text {
                        objectName: "arrow"
                        width: 16
                        height: parent.height
                        visible: row.hasSubmenu
                        text: FluentIconGlyph.chevronRightGlyph
                        color: row.hovered ? Theme.primary : Theme.textMuted
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter

                        Behavior on color {
                            ColorAnimation {
                                duration: 150
                            }
                        }
                    }
                }

                MouseArea {
                    id: area

                    anchors.fill: parent
                    enabled: row.isEnabled && !row.isSeparator
                    hoverEnabled: true
                    cursorShape: row.isEnabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
                    onClicked: {
                        if (row.entry && typeof row.entry.triggered === "function")
                            row.entry.triggered()
                        if (!row.hasSubmenu)
                            control.close()
                    }
                }
            }
        }
    }

    background: Item {
        Rectangle {
            id: frame

            anchors.fill: parent
            color: Theme.surfaceVariant
            border.width: 1
            border.color: Theme.borderHover
            radius: Theme.radiusMedium
        }

        TYShadow {
            target: frame
            shadowSize: 12
            shadowColor: Qt.rgba(0, 0, 0, 0.3)
        }
    }

    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.animationDurationFast
            easing.type: Easing.Linear
        }

        NumberAnimation {
            property: "scale"
            from: 0.95
            to: 1.0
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
        }
    }
}
