import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// One section of the gallery: its title over a card whose height follows the content column.
// Children declared inside go into that column, after the optional leading divider.
ColumnLayout {
    id: section

    property string title: ""
    property bool leadingDivider: false
    property alias contentSpacing: contentColumn.spacing
    readonly property alias contentColumn: contentColumn
    default property alias contentData: contentColumn.data

    spacing: Theme.spacingLarge
    Layout.fillWidth: true

    Text {
        objectName: "sectionTitle"
        text: section.title
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeHeading
        font.weight: Font.Bold
        Layout.fillWidth: true
    }

    TYCard {
        objectName: "sectionCard"
        elevation: 1
        Layout.fillWidth: true
        Layout.preferredHeight: contentColumn.implicitHeight + 2 * Theme.spacingXLarge

        ColumnLayout {
            id: contentColumn

            objectName: "contentColumn"
            anchors.fill: parent
            anchors.margins: Theme.spacingXLarge
            spacing: Theme.spacingLarge

            TYDivider {
                visible: section.leadingDivider
                Layout.fillWidth: true
            }
        }
    }
}
