import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// A button that lists the remote devices saved on this computer (most recent first) and hands
// back the chosen one with its saved access code.
TYIconButton {
    id: root

    property var remoteDeviceManager: null
    readonly property var devices: remoteDeviceManager ? remoteDeviceManager.deviceList : []

    signal deviceChosen(string deviceId, string password)

    iconSource: FluentIconGlyph.historyGlyph
    buttonStyle: TYIconButton.Style.Subtle
    enabled: devices.length > 0
    toolTipText: devices.length > 0 ? qsTr("Recent devices") : qsTr("No recent devices")
    Accessible.name: qsTr("Recent devices")
    onClicked: menu.open()

    function chooser(index) {
        return function () { root.choose(index) }
    }

    function choose(index) {
        var d = devices[index]
        if (!d)
            return
        var password = remoteDeviceManager.getDevicePassword(d.deviceId)
        deviceChosen(d.deviceId, password)
    }

    TYMenu {
        id: menu
        objectName: "recentDevicesMenu"
        y: root.height
        x: root.width - width
        menuItems: {
            var items = []
            for (var i = 0; i < root.devices.length; ++i) {
                var d = root.devices[i]
                items.push({
                    "text": d.deviceName && d.deviceName !== d.deviceId ? d.deviceName + " (" + d.deviceId + ")" : d.deviceId,
                    "iconText": d.isFavorite ? FluentIconGlyph.favoriteStarFillGlyph : FluentIconGlyph.devicesGlyph,
                    "triggered": root.chooser(i)
                })
            }
            return items
        }
    }
}
