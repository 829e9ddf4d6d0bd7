import QtQml

// A dividing line between the entries of a TYMenu.
QtObject {
    property bool separator: true
    property bool visible: true
}
