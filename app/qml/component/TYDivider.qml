import QtQuick
import QtQuick.Layouts

// The kit's separator line: horizontal by default, stretching over the width a layout gives it.
// With a label it turns transparent and draws two lines with the label between them.
Rectangle {
    id: root

    property bool vertical: false
    property string label: ""

    readonly property bool _labelled: label !== ""

    Accessible.role: Accessible.Separator
    Accessible.name: root.label

    implicitWidth: vertical ? 1 : 200
    implicitHeight: vertical ? 200 : (_labelled ? labelText.implicitHeight : 1)
    color: _labelled ? "transparent" : Theme.border
    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical

    Rectangle {
        objectName: "leadingLine"
        visible: root._labelled
        color: Theme.border
        x: root.vertical ? Math.round(root.width / 2) : 0
        width: root.vertical ? 1 : Math.max(0, labelText.x - Theme.spacingSmall)
        height: root.vertical ? Math.max(0, labelText.y - Theme.spacingSmall) : 1
        y: root.vertical ? 0 : Math.round(root.height / 2)
    }

    Text {
        id: labelText

        objectName: "label"
        visible: root._labelled
        textFormat: Text.PlainText
        text: root.label
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        anchors.centerIn: parent
    }

    Rectangle {
        objectName: "trailingLine"
        visible: root._labelled
        color: Theme.border
        x: root.vertical ? Math.round(root.width / 2) : labelText.x + labelText.width + Theme.spacingSmall
        y: root.vertical ? labelText.y + labelText.height + Theme.spacingSmall : Math.round(root.height / 2)
        width: root.vertical ? 1 : Math.max(0, root.width - x)
        height: root.vertical ? Math.max(0, root.height - y) : 1
    }
}
