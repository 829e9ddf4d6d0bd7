pragma ComponentBehavior: Bound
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
    // The row the keyboard is on (Up, Down, Home and End move it, Enter, Return and Space run
    // it); -1 until a key moves it, and again on each opening.
    property int currentIndex: -1
    // What a screen reader calls the menu.
    property string accessibleName: ""

    // The entry at index runs: its triggered signal, then the menu closes unless it opens a
    // submenu. Disabled entries, separators and hidden entries do nothing.
    function activate(index) {
        var entry = index >= 0 && index < menuItems.length ? menuItems[index] : null
        if (!entry || !_selectable(entry))
            return
        if (typeof entry.triggered === "function")
            entry.triggered()
        if (entry.hasSubmenu !== true)
            close()
    }

    function _selectable(entry) {
        return entry !== null && entry !== undefined && entry.separator !== true && entry.visible !== false
               && entry.enabled !== false
    }

    // The next selectable row from index in the direction step (+1 or -1), wrapping round; index
    // itself when there is none.
    function _step(index, step) {
        var count = menuItems.length
        var start = index >= 0 ? index : step > 0 ? -1 : count
        for (var i = 1; i <= count; ++i) {
            var at = ((start + step * i) % count + count) % count
            if (_selectable(menuItems[at]))
                return at
        }
        return index
    }

    implicitWidth: 200
    implicitHeight: column.implicitHeight + 2 * padding
    padding: Theme.spacingSmall
    modal: true
    dim: false
    closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
    // The menu takes the keyboard while it is open (Escape closes it) and gives it back on closing.
    focus: true

    property Item _focusBefore: null

    onAboutToShow: {
        currentIndex = -1
        _focusBefore = parent ? parent.Window.activeFocusItem : null
    }
    // Focus goes back to where it was, unless an entry has moved it on (to a dialog, say).
    onClosed: {
        var before = _focusBefore
        _focusBefore = null
        if (!before || !before.visible || !parent)
            return
        var now = parent.Window.activeFocusItem
        if (!now || now === parent.Window.contentItem || now === contentItem || _holds(now))
            before.forceActiveFocus()
    }

    function _holds(item) {
        for (var p = item; p; p = p.parent) {
            if (p === contentItem)
                return true
        }
        return false
    }

    contentItem: Column {
        id: column

        spacing: Theme.spacingXSmall
        focus: true

        Accessible.role: Accessible.PopupMenu
        Accessible.name: control.accessibleName

        Keys.onPressed: function(event) {
            switch (event.key) {
            case Qt.Key_Down:
                control.currentIndex = control._step(control.currentIndex, 1)
                break
            case Qt.Key_Up:
                control.currentIndex = control._step(control.currentIndex, -1)
                break
            case Qt.Key_Home:
                control.currentIndex = control._step(-1, 1)
                break
            case Qt.Key_End:
                control.currentIndex = control._step(control.menuItems.length, -1)
                break
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space:
                control.activate(control.currentIndex)
                break
            default:
                return
            }
            event.accepted = true
        }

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
                required property int index
                readonly property var entry: modelData
                readonly property bool isSeparator: read("separator") === true
                readonly property bool isHidden: read("visible") === false
                readonly property bool isEnabled: read("enabled") !== false
                readonly property bool isDestructive: read("isDestructive") === true
                readonly property bool hasSubmenu: read("hasSubmenu") === true
                readonly property bool checkable: read("checkable") === true
                readonly property bool hasIcon: typeof read("iconText") === "string" && read("iconText") !== ""
                readonly property bool hovered: area.containsMouse || control.currentIndex === index
                // A destructive row's red, tinted so that it reads on the row's fill.
                readonly property color destructiveColor: Theme.readableTint(Theme.error, hovered
                    ? Theme.over(Theme.error, 0.1, Theme.surfaceVariant) : Theme.surfaceVariant)

                // An entry's property, or undefined; an entry object destroyed before the menu
                // reads as an empty entry.
                function read(name) {
                    return entry ? entry[name] : undefined
                }

                objectName: "menuRow"
                Accessible.role: isSeparator ? Accessible.Separator : Accessible.MenuItem
                Accessible.name: isSeparator ? "" : textLabel.text
                Accessible.checkable: checkable
                Accessible.checked: read("checked") === true
                Accessible.onPressAction: control.activate(index)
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
                        textFormat: Text.PlainText
                        text: row.hasIcon ? row.read("iconText") : ""
                        color: !row.isEnabled ? Theme.disabledText
                             : row.isDestructive ? row.destructiveColor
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
                        textFormat: Text.PlainText
                        text: FluentIconGlyph.checkMarkGlyph
                        color: Theme.primary
                        font.family: Theme.iconFontFamily
                        font.pixelSize: 16
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }

                    Text {
                        id: textLabel

                        objectName: "text"
                        textFormat: Text.PlainText
                        width: parent.width - (row.hasIcon ? 28 : 0) - (row.checkable ? 28 : 0) - (row.hasSubmenu ? 28 : 0)
                        height: parent.height
                        text: row.read("text") !== undefined && row.read("text") !== null ? String(row.read("text")) : ""
                        color: !row.isEnabled ? Theme.disabledText : row.isDestructive ? row.destructiveColor : Theme.text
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
                        textFormat: Text.PlainText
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
                    onClicked: control.activate(row.index)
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
