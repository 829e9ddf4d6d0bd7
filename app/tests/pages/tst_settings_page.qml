import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

PageTestCase {
    name: "SettingsPageFrame"

    function test_sectionsFoldedAndNetworkHidden() {
        var page = makePage(makeController())
        var names = ["securitySection", "applicationSection", "aiSection"]
        for (var i = 0; i < names.length; ++i)
            compare(child(page, names[i]).expanded, false, names[i])
        var network = child(page, "networkSection")
        compare(network.visible, false)
        var security = child(page, "securitySection")
        var application = child(page, "applicationSection")
        compare(application.y - (security.y + security.height), Theme.spacingLarge)
        // No network control takes the focus from the keyboard.
        findChild(security, "header").forceActiveFocus()
        keyClick(Qt.Key_Tab)
        verify(findChild(application, "header").activeFocus)
    }

    Component {
        id: serverControllerComponent
        FakeController {}
    }

    // Stored entries and the rows the page builds from them.
    function test_serverRows_data() {
        return [
            { tag: "none", servers: [], rows: [] },
            { tag: "stun then turn",
              servers: [{ urls: ["stun:a.example:3478"] },
                        { urls: ["turn:b.example:3478"], username: "u", credential: "c" }],
              rows: [{ index: 0, url: "stun:a.example:3478", isTurn: false },
                     { index: 1, url: "turn:b.example:3478", isTurn: true }] },
            { tag: "no urls, empty username",
              servers: [{ username: "" }, { urls: [], username: "x" }],
              rows: [{ index: 0, url: "", isTurn: false }, { index: 1, url: "", isTurn: true }] }
        ]
    }
    function test_serverRows(data) {
        var controller = makeController()
        controller.turnServerManager.servers = data.servers
        var page = createTemporaryObject(pageComponent, this, { "width": width, "height": height })
        var builds = createTemporaryObject(spyComponent, this, { target: page, signalName: "serverListModelChanged" })
        page.mainController = controller
        compare(page.serverListModel, [])
        // Completion and the controller in one pass build the rows once: a call queued after
        // both of theirs runs after them.
        var settled = false
        Qt.callLater(function() { settled = true })
        tryVerify(function() { return settled })
        compare(builds.count, 1)
        compare(page.serverListModel, data.rows)
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_serverRowsFollowChangesAndRemoval() {
        var controller = makeController()
        controller.turnServerManager.servers = [{ urls: ["stun:a:1"] }, { urls: ["stun:b:1"] }, { urls: ["stun:c:1"] }]
        var page = makePage(controller)
        var toasts = toastSpy(page)
        tryCompare(page.serverListModel, "length", 3)
        page.removeServerAt(0, "stun:a:1")
        compare(page.serverListModel, [{ index: 0, url: "stun:b:1", isTurn: false },
                                        { index: 1, url: "stun:c:1", isTurn: false }])
        compare(toastAt(toasts, 0), ["Server removed. Restart to apply changes.", TYToast.Type.Info])
        // An index no longer in the list removes nothing and says nothing.
        page.removeServerAt(5, "")
        compare(toasts.count, 1)
        page.mainController = null
        page.removeServerAt(0, "")
        compare(toasts.count, 1)
    }

    // The hidden panel's handlers, run as if it were shown: the stored values they leave.
    function test_hiddenPanelHandlers() {
        var controller = makeController()
        var page = makePage(controller)
        var toasts = toastSpy(page)
        var url = child(page, "signalingServerUrlField")
        url.text = "  wss://other.example  "
        child(page, "updateServerBtn").clicked()
        compare(controller.serverManager.serverUrl, "wss://other.example")
        url.text = "WS://caps.example"
        child(page, "updateServerBtn").clicked()
        compare(controller.serverManager.serverUrl, "wss://other.example")
        compare(toastAt(toasts, 1), ["Server URL must start with ws:// or wss://", TYToast.Type.Error])

        var key = child(page, "apiKeyField")
        key.text = "  secret  "
        child(page, "updateApiKeyBtn").clicked()
        compare(PageTestSupport.storedText("apiKey"), "secret")
        child(page, "clearApiKeyBtn").clicked()
        compare(PageTestSupport.storedText("apiKey"), "")
        compare(key.text, "")

        child(page, "turnUrlField").text = "TURNS:t.example:5349"
        child(page, "turnUsernameField").text = "u"
        child(page, "turnPasswordField").text = "p"
        child(page, "addTurnServerBtn").clicked()
        compare(child(page, "turnUrlField").text, "")
        child(page, "stunUrlField").text = "http://nope"
        child(page, "addStunServerBtn").clicked()
        compare(child(page, "stunUrlField").text, "http://nope")
        compare(toastAt(toasts, toasts.count - 1), ["Invalid server URL format", TYToast.Type.Error])
        compare(page.serverListModel, [{ index: 0, url: "TURNS:t.example:5349", isTurn: true }])
    }

    function test_focusedControlScrolledIntoView() {
        var page = createTemporaryObject(pageComponent, this, { "width": width, "height": 300 })
        page.mainController = makeController()
        wait(0)
        // Opened from the keyboard: each header is scrolled into view as it takes the focus.
        var names = ["securitySection", "applicationSection", "aiSection"]
        for (var i = 0; i < names.length; ++i) {
            findChild(child(page, names[i]), "header").forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(child(page, names[i]).expanded)
            wait(Theme.animationDurationMedium + 100)
        }
        var field = child(page, "skillsDirField")
        field.forceActiveFocus()
        var flick = child(page, "settingsFlickable")
        var pos = field.mapToItem(flick, 0, 0)
        verify(pos.y >= 0 && pos.y + field.height <= flick.height, "field at " + pos.y)
    }
}
