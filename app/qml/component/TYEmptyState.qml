import QtQuick
import QtQuick.Layouts

// The placeholder shown where a list has nothing to show.
Item {
    id: root

    property string iconSource: FluentIconGlyph.folderGlyph
    property color iconColor: Theme.textMuted
    property string title: "暂无数据"
    property string description: ""
    property string actionText: ""

    signal actionClicked()

    Accessible.role: Accessible.StaticText
    Accessible.name: root.title
    Accessible.description: root.description

    implicitWidth: 400
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column

        objectName: "column"
        anchors.centerIn: parent
        width: Math.min(root.width - 2 * Theme.spacingLarge, 400)
        spacing: Theme.spacingLarge

        Rectangle {
            objectName: "disc"
            implicitWidth: 120
            implicitHeight: 120
            radius: 60
            color: Qt.rgba(root.iconColor.r, root.iconColor.g, root.iconColor.b, 0.1)
            Layout.alignment: Qt.AlignHCenter

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: root.iconSource
                color: root.iconColor
                font.family: Theme.iconFontFamily
                font.pixelSize: 48
            }
        }

        ColumnLayout {
            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            Text {
                objectName: "title"
                textFormat: Text.PlainText
                text: root.title
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeLarge
                font.weight: Theme.fontWeightDemiBold
                horizontalAlignment: Text.AlignHCenter
                // Also a word longer than the line breaks; past two lines it elides.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }

            Text {
                objectName: "description"
                visible: root.description !== ""
                textFormat: Text.PlainText
                text: root.description
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMedium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        TYButton {
            objectName: "action"
            visible: root.actionText !== ""
            buttonType: TYButton.Type.Primary
            text: root.actionText
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            onClicked: root.actionClicked()
        }
    }
}
