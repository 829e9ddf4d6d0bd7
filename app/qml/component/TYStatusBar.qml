import QtQuick
import QtQuick.Layouts

// A strip along the bottom of a view: children declared inside it sit in one row.
Rectangle {
    id: root

    property bool showSeparator: true
    default property alias content: row.data

    Accessible.role: Accessible.StatusBar

    implicitWidth: row.implicitWidth + 2 * Theme.spacingMedium
    implicitHeight: Theme.buttonHeightMedium
    color: Theme.surfaceVariant

    Rectangle {
        objectName: "separator"
        visible: root.showSeparator
        width: parent.width
        height: Theme.borderWidthThin
        color: Theme.border
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Theme.spacingMedium
        anchors.rightMargin: Theme.spacingMedium
        spacing: Theme.spacingMedium
    }
}
