import QtQml

// One command of a TYMenu: a plain object, not a visual item.
QtObject {
    property string text: ""
    property string iconText: ""
    property bool checkable: false
    property bool checked: false
    property bool enabled: true
    property bool separator: false
    property bool visible: true
    property bool isDestructive: false
    property bool hasSubmenu: false

    signal triggered()
}
