pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Tessaly

// A drop-down button that lists the remote devices saved on this computer (most recent first)
// and hands back the chosen one with its saved access code. Each row also forgets its device or
// stars it as a favourite.
TYIconButton {
    id: root

    property var remoteDeviceManager: null
    // Device IDs that are favourites, as keys of a plain object.
    property var favoriteIds: ({})
    readonly property var devices: remoteDeviceManager ? remoteDeviceManager.deviceList : []
    readonly property alias popup: dropDown
    readonly property alias list: historyList

    signal deviceChosen(string deviceId, string password)
    signal favoriteToggled(string deviceId, string name, bool favorite)
    signal deviceRemoved(string deviceId)

    iconSource: FluentIconGlyph.chevronDownGlyph
    buttonStyle: TYIconButton.Style.Subtle
    enabled: devices.length > 0
    toolTipText: devices.length > 0 ? qsTr("Recent devices") : qsTr("No recent devices")
    Accessible.name: qsTr("Recent devices")
    onClicked: open()
    Keys.onDownPressed: open()

    function open() {
        if (devices.length === 0)
            return
        historyList.currentIndex = 0
        dropDown.open()
    }

    function choose(index) {
        var d = devices[index]
        if (!d)
            return
        var password = remoteDeviceManager.getDevicePassword(d.deviceId)
        dropDown.close()
        deviceChosen(d.deviceId, password)
    }

    function remove(index) {
        var d = devices[index]
        if (!d || !remoteDeviceManager.removeDevice(d.deviceId))
            return
        deviceRemoved(d.deviceId)
        if (devices.length === 0)
            dropDown.close()
        else
            historyList.currentIndex = Math.min(index, devices.length - 1)
    }

    function isFavorite(deviceId) {
        return Object.getOwnPropertyDescriptor(favoriteIds, deviceId) !== undefined
    }

    function displayName(d) {
        return d.deviceName && d.deviceName !== d.deviceId ? d.deviceName : d.deviceId
    }

    Controls.Popup {
        id: dropDown
        objectName: "recentDevicesPopup"
        // Under the ID field's row, as wide as the row: the button sits at its right end.
        parent: root.parent
        x: root.parent ? root.parent.width - width : 0
        y: root.y + root.height + Theme.spacingXSmall
        width: root.parent ? Math.max(280, root.parent.width) : 320
        height: Math.min(historyList.contentHeight, 5 * 48) + 2 * padding
        padding: Theme.spacingXSmall
        modal: false
        focus: true
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutsideParent
        // What a screen reader calls the pop-up's frame (read by the accessibility factory).
        readonly property string accessibleName: qsTr("Recent devices")
        onOpened: historyList.forceActiveFocus()
        onClosed: root.forceActiveFocus()

        background: Rectangle {
            color: Theme.surfaceVariant
            border.width: 1
            border.color: Theme.borderHover
            radius: Theme.radiusMedium
        }

        contentItem: ListView {
            id: historyList
            objectName: "recentDevicesList"
            clip: true
            model: root.devices
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: TYScrollBar {}
            Keys.onReturnPressed: root.choose(currentIndex)
            Keys.onEnterPressed: root.choose(currentIndex)
            Keys.onDeletePressed: root.remove(currentIndex)

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property bool favorite: root.isFavorite(modelData.deviceId)
                objectName: "recentDevice_" + modelData.deviceId
                width: ListView.view.width
                height: 48
                radius: Theme.radiusSmall
                color: rowMouse.containsMouse || ListView.isCurrentItem ? Theme.surfaceHover : "transparent"

                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.choose(row.index)
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.rightMargin: Theme.spacingXSmall
                    spacing: Theme.spacingSmall
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: root.displayName(row.modelData)
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            visible: root.displayName(row.modelData) !== row.modelData.deviceId
                            text: row.modelData.deviceId
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            elide: Text.ElideRight
                        }
                    }
                    TYIconButton {
                        objectName: "recentFavoriteButton"
                        buttonSize: TYIconButton.Size.Small
                        buttonStyle: TYIconButton.Style.Transparent
                        iconSource: row.favorite ? FluentIconGlyph.favoriteStarFillGlyph : FluentIconGlyph.favoriteStarGlyph
                        iconColor: row.favorite ? Theme.warning : Theme.textSecondary
                        toolTipText: row.favorite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
                        Accessible.name: toolTipText
                        onClicked: root.favoriteToggled(row.modelData.deviceId, root.displayName(row.modelData), !row.favorite)
                    }
                    TYIconButton {
                        objectName: "recentRemoveButton"
                        buttonSize: TYIconButton.Size.Small
                        buttonStyle: TYIconButton.Style.Transparent
                        iconSource: FluentIconGlyph.deleteGlyph
                        iconHoverColor: Theme.error
                        toolTipText: qsTr("Remove")
                        Accessible.name: toolTipText
                        onClicked: root.remove(row.index)
                    }
                }
            }
        }
    }
}
