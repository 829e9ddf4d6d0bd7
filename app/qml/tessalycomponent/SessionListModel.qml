import QtQuick

// One row per session tab (deviceId, name, state), with the calls the session window and its
// creator make on the connection list model.
ListModel {
    id: model

    function indexOf(deviceId) {
        for (let i = 0; i < count; ++i) if (get(i).deviceId === deviceId) return i
        return -1
    }
    function addConnection(deviceId) {
        const i = indexOf(deviceId)
        if (i >= 0) { console.debug("ConnectionListModel: device already exists:", deviceId); return i }
        append({ deviceId: deviceId, name: deviceId, state: "connecting" })
        console.debug("ConnectionListModel: added device:", deviceId)
        return count - 1
    }
    function removeConnection(index) {
        if (index < 0 || index >= count) return
        console.debug("ConnectionListModel: removed device:", get(index).deviceId)
        remove(index)
    }
    function updateState(deviceId, state) {
        const i = indexOf(deviceId)
        if (i < 0 || get(i).state === state) return
        setProperty(i, "state", state)
        console.debug("ConnectionListModel: updated state:", deviceId, state)
    }
    function deviceIdAt(index) { return index >= 0 && index < count ? get(index).deviceId : "" }
    function stateAt(index) { return index >= 0 && index < count ? get(index).state : "" }
}
