pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tessaly 1.0

// The strip of session tabs with the pin button; it only shows and reports.
Rectangle {
    id: root

    property var connectionModel: null
    property int currentIndex: 0
    property bool pinned: false

    signal tabClicked(int index)
    signal tabCloseRequested(int index)
    signal pinToggled()
    signal newTabRequested()

    implicitHeight: 32
    color: Theme.surface
    border.width: Theme.borderWidthThin
    border.color: Theme.border

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: Theme.spacingXSmall

        ListView {
            id: tabList
            objectName: "tabList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            spacing: Theme.spacingXSmall
            clip: true
            model: root.connectionModel
            boundsBehavior: Flickable.StopAtBounds
            delegate: RemoteTab {
                required property int index
                required property string deviceId
                required property string name
                required property string state
                required property var statistics
                readonly property var entry: statistics ? statistics : { ping: 0 }
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                deviceName: name !== "" ? name : deviceId
                connectionState: state !== "" ? state : "connected"
                isActive: index === root.currentIndex
                ping: entry.ping || 0
                routeType: entry.routeType || ""
                frameWidth: entry.frameWidth || 0
                frameHeight: entry.frameHeight || 0
                frameRate: entry.frameRate || 0
                onClicked: root.tabClicked(index)
                onCloseRequested: root.tabCloseRequested(index)
            }
        }

        TYIconButton {
            objectName: "pinButton"
            Layout.alignment: Qt.AlignVCenter
            buttonSize: TYIconButton.Size.Small
            buttonStyle: TYIconButton.Style.Transparent
            iconSource: root.pinned ? FluentIconGlyph.pinnedFillGlyph : FluentIconGlyph.pinGlyph
            iconColor: root.pinned ? Theme.primary : Theme.textSecondary
            iconHoverColor: root.pinned ? Theme.primaryHover : Theme.primary
            toolTipText: root.pinned ? qsTr("Auto-hide tab bar") : qsTr("Keep tab bar visible")
            Accessible.name: toolTipText
            onClicked: root.pinToggled()
        }
    }
}
