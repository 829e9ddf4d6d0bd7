import QtQuick
import QtQuick.Window
import Tessaly

// Holds one page at a time for the screenshot program: the settings page with one section
// opened, or the about page, over a small controller with sample values.
Window {
    id: window

    width: 900
    height: 860
    visible: true
    color: Theme.background

    readonly property var pageNames: ["settings-security", "settings-application", "settings-ai",
                                      "settings-collapsed", "about"]
    readonly property int pageCount: pageNames.length

    function applyTheme(theme) { Theme.currentTheme = theme }

    function showPage(index) {
        loader.sourceComponent = undefined
        if (index < 0)
            return true
        loader.sourceComponent = index === 4 ? aboutComponent : settingsComponent
        if (index < 3) {
            var names = ["securitySection", "applicationSection", "aiSection"]
            var section = findChild(loader.item, names[index])
            if (!section)
                return false
            section.expanded = true
        }
        return loader.item !== null
    }

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children
        for (var i = 0; i < kids.length; ++i) {
            var found = findChild(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    QtObject {
        id: sampleController

        property QtObject hostManager: QtObject {
            property bool supportsAutoLockOnSessionEnd: true
            property bool autoLockOnSessionEnd: true
            function setAutoLockOnSessionEnd(enabled) { autoLockOnSessionEnd = enabled }
        }
        property QtObject turnServerManager: QtObject {
            property var servers: []
            function removeServer(index) {}
        }
        property QtObject serverManager: QtObject {
            property string serverUrl: "wss://signal.example.com"
        }
        property bool skillHostEnabled: true
        property string trustConfirmMode: "manual"
        property var extraSkillsDirs: ["/home/ada/skills",
            "/srv/shared/team-skills/a/very/long/path/that/does/not/fit/on/one/line/of/its/card/and/so/is/elided/in/the/middle/where/it/matters/least/skills"]
        function addSkillsDir(dir) {}
        function removeSkillsDir(index) {}
    }

    Component {
        id: settingsComponent

        SettingsPage {
            mainController: sampleController
        }
    }

    Component {
        id: aboutComponent

        AboutPage {}
    }

    Loader {
        id: loader

        anchors.fill: parent
    }
}
