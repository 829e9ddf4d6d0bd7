import QtQuick
import Tessaly 1.0

// One row of the settings page: its title, and a description when it has one, on the left; its
// control, the row's one child, on the right, its width taken from the row.
Row {
    id: row

    required property string title
    property string description: ""
    // The control on the right, which is declared as the row's child.
    required property Item control
    // Whether the texts sit on the row's middle line (else at its top, as do the combo boxes).
    property bool centered: true
    property real textSpacing: Theme.spacingXSmall

    width: parent ? parent.width : 0
    spacing: Theme.spacingMedium

    // A screen reader names the row's switch or drop-down by the row's title.
    Binding {
        target: row.control
        property: "accessibleName"
        value: row.title
        when: row.control !== null && "accessibleName" in row.control
    }

    Column {
        anchors.verticalCenter: row.centered ? row.verticalCenter : undefined
        width: row.width - (row.control ? row.control.width : 0) - row.spacing
        spacing: row.textSpacing

        Text {
            text: row.title
            font.pixelSize: Theme.fontSizeMedium
            color: Theme.text
        }
        Text {
            width: parent.width
            visible: row.description !== ""
            text: row.description
            font.pixelSize: Theme.fontSizeSmall
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
        }
    }
}
