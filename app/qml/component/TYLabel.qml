import QtQuick
import QtQuick.Layouts

// A one-line key and value row: the label at its natural (or a fixed) width, the value after the
// gap, elided at its right end when the row is too narrow.
Item {
    id: root

    property string label: ""
    property string value: ""
    property color labelColor: Theme.textMuted
    property int labelFontSize: Theme.fontSizeSmall
    property color valueColor: Theme.text
    property int valueFontSize: Theme.fontSizeSmall
    property bool monoValue: false
    property int valueWeight: Font.Normal
    property int labelWidth: -1
    property int spacing: Theme.spacingMedium

    Accessible.role: Accessible.StaticText
    Accessible.name: root.label
    Accessible.description: root.value

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)

    RowLayout {
        id: row

        anchors.fill: parent
        spacing: root.spacing

        Text {
            id: labelText

            objectName: "label"
            textFormat: Text.PlainText
            text: root.label
            color: root.labelColor
            font.family: Theme.fontFamily
            font.pixelSize: root.labelFontSize
            font.weight: Font.Normal
            Layout.preferredWidth: root.labelWidth >= 0 ? root.labelWidth : implicitWidth
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
        }

        Text {
            id: valueText

            objectName: "value"
            textFormat: Text.PlainText
            text: root.value
            color: root.valueColor
            font.family: root.monoValue ? Theme.fontFamilyMono : Theme.fontFamily
            font.pixelSize: root.valueFontSize
            font.weight: root.valueWeight
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }
    }
}
