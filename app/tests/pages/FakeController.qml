import QtQuick

// A small main controller for the page tests: the members the settings page uses, kept in
// memory, with the calls it received. The real controller stores them in the settings store.
QtObject {
    id: fake

    property bool skillHostEnabled: true
    property string trustConfirmMode: "manual"
    property var extraSkillsDirs: []
    property var calls: []

    function addSkillsDir(dir) {
        calls.push("add:" + dir)
        if (extraSkillsDirs.indexOf(dir) !== -1)
            return
        var list = extraSkillsDirs.slice()
        list.push(dir)
        // Empty entries are stored but never read back.
        extraSkillsDirs = list.filter(function(d) { return d !== "" })
    }
    function removeSkillsDir(index) {
        calls.push("remove:" + index)
        if (index < 0 || index >= extraSkillsDirs.length)
            return
        var list = extraSkillsDirs.slice()
        list.splice(index, 1)
        extraSkillsDirs = list
    }

    property QtObject hostManager: QtObject {
        property bool supportsAutoLockOnSessionEnd: false
        property bool autoLockOnSessionEnd: false
        // false: the host refuses and the manager re-announces its unchanged value.
        property bool hostAccepts: true
        property var requests: []

        function setAutoLockOnSessionEnd(enabled) {
            requests.push(enabled)
            if (hostAccepts)
                autoLockOnSessionEnd = enabled
            else
                autoLockOnSessionEndChanged()
        }
    }

    property QtObject serverManager: QtObject {
        property string serverUrl: "wss://signal.example.com"
    }

    property QtObject turnServerManager: QtObject {
        property var servers: []

        function removeServer(index) {
            if (index < 0 || index >= servers.length)
                return
            var list = servers.slice()
            list.splice(index, 1)
            servers = list
        }
        function addStunServer(url) {
            if (!/^(stun|turns?):/i.test(url))
                return false
            servers = servers.concat([{ "urls": [url] }])
            return true
        }
        function addTurnServer(url, username, credential) {
            if (!/^(stun|turns?):/i.test(url))
                return false
            servers = servers.concat([{ "urls": [url], "username": username, "credential": credential }])
            return true
        }
    }
}
