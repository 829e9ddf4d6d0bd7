import QtQuick
import QtQuick.Window

// The session window as the main window uses it: tabs by device, closed one by one.
Window {
    id: win
    property var clientManager: null
    property string localDeviceId: ""
    property var trustController: null
    property int currentTabIndex: 0
    property var closed: []
    width: 320
    height: 200

    property QtObject connectionModel: ListModel {
        id: model
        function indexOf(deviceId) {
            for (var i = 0; i < count; ++i)
                if (get(i).deviceId === deviceId)
                    return i
            return -1
        }
    }

    function addConnection(deviceId) {
        model.append({ "deviceId": deviceId, "name": deviceId, "state": "connecting" })
        currentTabIndex = model.count - 1
    }

    function closeConnection(index, needDisconnect) {
        var id = model.get(index).deviceId
        closed = closed.concat([id + ":" + (needDisconnect === undefined ? true : needDisconnect)])
        model.remove(index)
        if (needDisconnect !== false)
            mainController.disconnectFromRemoteHost(id)
    }
}
