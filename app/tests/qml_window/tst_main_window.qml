import QtQuick
import QtTest
import TessalyWindowTest
import Tessaly

// The root window driven as a person would, against the stand-in controller (real cloud managers
// on the cloud stand-in; engine-side state set by the test).
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown

    readonly property url windowUrl: "qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml"
    property var win: null
    property var ctl: null

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children !== undefined ? item.children : []
        for (var i = 0; i < kids.length; ++i) {
            var found = findChild(kids[i], name)
            if (found)
                return found
        }
        if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item) {
            var inContent = findChild(item.contentItem, name)
            if (inContent)
                return inContent
        }
        return null
    }

    function child(name) {
        var item = findChild(win.contentItem, name)
        if (!item)
            item = findChild(win.mcpPopup.contentItem, name)
        verify(item, "no item " + name)
        return item
    }

    function clickItem(item) {
        verify(item.visible, item.objectName + " hidden")
        mouseClick(item)
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(text)
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i] === " " ? Qt.Key_Space : text[i])
    }

    function initTestCase() {
        var component = Qt.createComponent(windowUrl)
        compare(component.status, Component.Ready, component.errorString())
        win = TestWindows.create(component, { "remoteWindowUrl": Qt.resolvedUrl("FakeRemoteWindow.qml") })
        verify(win)
        win.requestActivate()
        tryCompare(win, "active", true)
        ctl = findController()
    }

    function findController() {
        // The window's one controller is reachable through its pages.
        return findChild(win.contentItem, "remoteControlPage").mainController
    }

    function cleanupTestCase() {
        if (win)
            win.destroy()
    }

    function init() {
        win.show()
        win.navigation.currentIndex = 0
        win.toast.hide()
        ctl.clearCalls()
        if (win.remoteWindow) {
            win.remoteWindow.destroy()
            win.remoteWindow = null
        }
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function test_startup() {
        compare(ctl.initializeCount, 1)
        compare(win.navigation.menuItems.length, 4)
        compare(win.navigation.menuItems.map(function (m) { return m.text }),
                ["Remote Control", "Device List", "Settings", "About"])
        // The four pages exist from the start, settings and about third and fourth.
        var remote = child("remoteControlPage")
        var devices = child("deviceListPage")
        var settings = child("settingsPageLoader")
        var about = child("aboutPageLoader")
        var stack = remote.parent
        compare(stack.children[0], remote)
        compare(stack.children[1], devices)
        compare(stack.children[2], settings)
        compare(stack.children[3], about)
        verify(settings.status !== Loader.Null && about.status !== Loader.Null)
        keySequence("Ctrl+3")
        compare(stack.currentIndex, 2)
        keySequence("Ctrl+1")
        compare(stack.currentIndex, 0)
    }

    function test_host_identity_is_live() {
        var idText = child("localDeviceId")
        var codeText = child("localAccessCode")
        ctl.setHost("", "")
        compare(idText.text, "Waiting for the host...")
        ctl.setHost("123456789", "k7x9q2")
        compare(idText.text, "123 456 789")
        compare(codeText.text, "\u2022\u2022\u2022\u2022\u2022\u2022")
        clickItem(child("showAccessCodeButton"))
        compare(codeText.text, "k7x9q2")
        // A refreshed code shows without any action.
        ctl.setHost("123456789", "m3n4p5")
        compare(codeText.text, "m3n4p5")
        ctl.setNextRefresh("12-29 09:30")
        compare(child("nextRefreshText").text, "Next refresh: 12-29 09:30")
        compare(child("signalingStatus").text, "Connected")

        clickItem(child("copyDeviceIdButton"))
        compare(ctl.clipboardText(), "123456789")
        compare(win.toast.message, "Device ID copied")
        clickItem(child("copyAccessCodeButton"))
        compare(ctl.clipboardText(), "m3n4p5")
        clickItem(child("shareButton"))
        compare(ctl.clipboardText(), "Device ID: 123456789\nAccess Code: m3n4p5")
        clickItem(child("refreshAccessCodeButton"))
        compare(ctl.calls, ["refresh"])
        // No host engine here: the host manager answers that it is not ready.
        tryVerify(function () { return win.toast.message.indexOf("Error: ") === 0 })
        clickItem(child("showAccessCodeButton"))
    }

    function test_connect_form_checks_data() {
        return [
            { tag: "no id", id: "", code: "424242", toast: "Enter the device ID of the remote device." },
            { tag: "blank id", id: "   ", code: "424242", toast: "Enter the device ID of the remote device." },
            { tag: "no code", id: "987654321", code: "", toast: "Enter the access code of the remote device." },
            { tag: "five digits", id: "12345", code: "424242", toast: "A device ID has nine digits." },
            { tag: "eight digits spaced", id: "123 456 78", code: "424242", toast: "A device ID has nine digits." }
        ]
    }

    function test_connect_form_checks(data) {
        typeInto(child("remoteIdField"), data.id)
        typeInto(child("remoteCodeField"), data.code)
        keyClick(Qt.Key_Return)
        compare(win.toast.message, data.toast)
        compare(win.toast.toastType, TYToast.Type.Warning)
        compare(ctl.calls, [])
        verify(win.remoteWindow === null)
    }

    function test_connect_form_fields() {
        var idField = child("remoteIdField")
        var button = child("connectButton")
        // At most nine digits, spaces as the ID is shown, nothing else.
        typeInto(idField, "12a3 456 789 0123")
        compare(idField.text, "123 456 789")
        verify(button.enabled)
        typeInto(idField, "1234567890123")
        compare(idField.text, "123456789")
        typeInto(idField, "1234")
        verify(!button.enabled)
        // The access code's show/hide button switches its echo.
        var code = child("remoteCodeField")
        compare(code.echoMode, TextInput.Password)
        clickItem(child("showRemoteCodeButton"))
        compare(code.echoMode, TextInput.Normal)
        clickItem(child("showRemoteCodeButton"))
        compare(code.echoMode, TextInput.Password)
    }

    function test_recent_devices_selector() {
        var devices = ctl.remoteDeviceManager
        verify(devices.saveDevice("111222333", "code-a"))
        verify(devices.saveDevice("444555666", "code-b"))
        var selector = child("deviceSelector")
        tryVerify(function () { return selector.enabled })
        clickItem(selector)
        tryCompare(selector.popup, "opened", true)
        tryVerify(function () { return selector.list.activeFocus })
        compare(selector.list.count, 2)
        // Not logged in: the star asks for the account instead of doing nothing.
        var first = findChild(selector.list.contentItem, "recentDevice_" + devices.deviceList[0].deviceId)
        mouseClick(findChild(first, "recentFavoriteButton"))
        compare(win.toast.message, "Log in to keep favorites.")
        // The delete button forgets the device; Return takes the current one.
        var removed = devices.deviceList[0].deviceId
        mouseClick(findChild(first, "recentRemoveButton"))
        compare(devices.deviceList.length, 1)
        verify(devices.deviceList[0].deviceId !== removed)
        compare(win.toast.message, "Device removed")
        var kept = devices.deviceList[0].deviceId
        keyClick(Qt.Key_Return)
        tryCompare(selector.popup, "visible", false)
        compare(child("remoteIdField").text, kept.replace(/(\d{3})(\d{3})(\d{3})/, "$1 $2 $3"))
        compare(child("remoteCodeField").text, kept === "111222333" ? "code-a" : "code-b")
        // Down in the ID field opens the drop-down too; Escape closes it.
        child("remoteIdField").forceActiveFocus()
        keyClick(Qt.Key_Down)
        tryCompare(selector.popup, "opened", true)
        keyClick(Qt.Key_Escape)
        tryCompare(selector.popup, "visible", false)
        devices.removeDevice(kept)
    }

    function test_connect_by_keyboard_and_failure() {
        // Typed with spaces, as the ID is shown; Return in the ID field moves to the code.
        typeInto(child("remoteIdField"), "987 654 321")
        keyClick(Qt.Key_Return)
        verify(child("remoteCodeField").activeFocus)
        typeText("424242")
        keyClick(Qt.Key_Return)
        compare(ctl.calls, ["connect:987654321:424242"])
        compare(win.toast.message, "Connecting to 987654321...")
        verify(win.remoteWindow, "the session window opens at once")
        compare(win.remoteWindow.connectionModel.count, 1)
        compare(win.remoteWindow.localDeviceId, ctl.deviceId)
        // The connect flow fails later: the pending tab goes without a second disconnect.
        ctl.emitClientError("987654321", "INVALID_CODE", "access code mismatch")
        compare(win.remoteWindow.connectionModel.count, 0)
        compare(win.remoteWindow.closed, ["987654321:false"])
        compare(win.toast.message, "Error: access code mismatch")
        compare(win.toast.toastType, TYToast.Type.Error)
        compare(ctl.calls, ["connect:987654321:424242"])
    }

    function test_show_and_close_tabs() {
        win.showRemoteWindow("111111111")
        win.showRemoteWindow("222222222")
        var remote = win.remoteWindow
        compare(remote.connectionModel.count, 2)
        // Asking for a device with a tab selects it instead of adding one.
        ctl.showRemoteWindowForDevice("111111111")
        compare(remote.connectionModel.count, 2)
        compare(remote.currentTabIndex, 0)
        win.disconnectFromRemoteHost("222222222")
        compare(remote.closed, ["222222222:true"])
        compare(ctl.calls, ["disconnect:222222222"])
        // Without a tab the controller disconnects directly.
        win.disconnectFromRemoteHost("333333333")
        compare(ctl.calls, ["disconnect:222222222", "disconnect:333333333"])
        verify(!win.closeRemoteWindowTab("444444444", false))
        // A closed session window is forgotten; the next connection makes a new one.
        remote.close()
        verify(win.remoteWindow === null)
        win.showRemoteWindow("555555555")
        verify(win.remoteWindow !== remote)
    }

    // A session is open; connecting to a device that does not answer raises the session window
    // for the new tab, and then the error comes: the main window that shows it is in front.
    function test_a_failed_connect_beside_a_session_comes_to_the_front() {
        win.showRemoteWindow("111111111")
        var remote = win.remoteWindow
        tryCompare(remote, "active", true)
        verify(win.connectToDevice("999888777", "123456"))
        compare(remote.connectionModel.count, 2)
        ctl.emitClientError("999888777", "DEVICE_NOT_FOUND", "The device is not known")
        compare(remote.connectionModel.count, 1)
        compare(win.toast.message, "Error: The device is not known")
        tryCompare(win, "active", true)
        verify(!remote.active)
    }

    function test_error_without_device_is_shown() {
        ctl.emitClientError("", "NOT_READY", "Client process is not ready")
        compare(win.toast.message, "Error: Client process is not ready")
    }

    function test_close_hides_to_tray() {
        var before = SystemTrayManager.minimizeCount
        win.close()
        verify(!win.visible)
        compare(SystemTrayManager.minimizeCount, before + 1)
        compare(SystemTrayManager.quitCount, 0)
        SystemTrayManager.requestShow()
        verify(win.visible)
    }

    function test_destruction_shuts_the_controller_down() {
        var component = Qt.createComponent(windowUrl)
        var starts = ControllerLog.initializations
        var stops = ControllerLog.shutdowns
        var other = TestWindows.create(component, { "visible": false })
        compare(ControllerLog.initializations, starts + 1)
        other.destroy()
        tryCompare(ControllerLog, "shutdowns", stops + 1)
    }

    function test_server_dialogs() {
        ctl.emitUpgrade("5.0.0")
        verify(win.upgradeDialog.showing)
        verify(win.upgradeDialog.message.indexOf("5.0.0") >= 0, win.upgradeDialog.message)
        keyClick(Qt.Key_Escape)
        verify(!win.upgradeDialog.showing)
        ctl.emitPresetFailure("connection refused")
        verify(win.serverErrorDialog.showing)
        compare(win.serverErrorDialog.detailMessage, "connection refused")
        keyClick(Qt.Key_Return)
        verify(!win.serverErrorDialog.showing)
        ctl.emitInitFailure("Failed to start Host process")
        compare(win.toast.message, "Initialization failed: Failed to start Host process")
        // No web-client address yet: the upgrade link says so instead of opening anything.
        verify(!win.openWebClientPage("/download"))
        compare(win.toast.message, "The web client address is not available yet.")
    }

    function test_status_bar_follows_mcp() {
        compare(child("mcpStatusText").text, "MCP: stdio")
        win.mcpPopup.open()
        tryCompare(win.mcpPopup, "opened", true)
        mouseClick(child("mcpModeSwitch"), child("mcpModeSwitch").width * 0.75, child("mcpModeSwitch").height / 2)
        compare(ctl.mcp.transportMode, "http")
        compare(child("mcpStatusText").text, "MCP: HTTP, stopped")
        verify(child("httpUrlRow").visible)
        verify(!child("binaryPathRow").visible)
        compare(child("mcpRunningText").text, "Not running")
        ctl.mcp.setRunning(true, 2)
        compare(child("mcpStatusText").text, "MCP: HTTP, 2 clients")
        compare(child("mcpRunningText").text, "Running · 2 clients connected")
        ctl.mcp.setRunning(true, 1)
        compare(child("mcpStatusText").text, "MCP: HTTP, 1 client")
        compare(child("mcpRunningText").text, "Running · 1 client connected")
        ctl.mcp.setRunning(false, 0)
        ctl.mcp.transportMode = "stdio"
        verify(child("binaryPathRow").visible)
        win.mcpPopup.close()
    }

    function test_mcp_configure_data() {
        return [
            { tag: "written", result: 0, client: "client_cursor", type: "cursor",
              toast: "Cursor configured! Restart to apply.", line: "Written to /home/user/.cursor/mcp.json" },
            { tag: "failed", result: 2, client: "client_vscode", type: "vscode",
              toast: "Failed to write config. Copy manually.", line: "Could not write /home/user/.config/Code/User/mcp.json" }
        ]
    }

    function test_mcp_configure(data) {
        keySequence("Ctrl+M")
        tryCompare(win.mcpPopup, "opened", true)
        ctl.mcp.writeResult = data.result
        var row = child(data.client)
        mouseClick(findChild(row, "configureButton"))
        compare(ctl.calls, ["write:" + data.type])
        compare(win.mcpPopup.toast.message, data.toast)
        compare(findChild(row, "resultText").text, data.line)
        mouseClick(findChild(row, "copyButton"))
        compare(ctl.calls, ["write:" + data.type, "copy:" + data.type])
        verify(ctl.clipboardText().indexOf("tessaly") >= 0)
        keyClick(Qt.Key_Escape)
        tryCompare(win.mcpPopup, "visible", false)
        ctl.mcp.writeResult = 0
    }

    // One request alone is asked at once: the window hears of it before the queue holds it.
    function test_a_single_request_is_asked_at_once() {
        var dialog = win.authorizationDialog
        ctl.hostManager.authorizationRequested("c-one", "carol", "10.0.0.7")
        var shown = dialog.showing
        var id = dialog.connectionId
        if (shown)
            keyClick(Qt.Key_Escape)
        else
            ctl.hostManager.authorizationQueue.answer("c-one", false)
        tryVerify(function () { return !dialog.showing })
        compare(win.authorizationQueue.length, 0)
        verify(shown, "the request waits unasked")
        compare(id, "c-one")
    }

    function test_incoming_requests_are_asked_one_by_one() {
        var dialog = win.authorizationDialog
        ctl.hostManager.authorizationRequested("c1", "alice", "10.0.0.2")
        ctl.hostManager.authorizationRequested("c2", "", "")
        verify(dialog.showing)
        compare(dialog.message, "alice (10.0.0.2) wants to control this device. Allow it?")
        mouseClick(findChild(dialog, "yesButton"))
        tryVerify(function () { return dialog.showing && dialog.connectionId === "c2" })
        compare(dialog.message, "Someone (unknown address) wants to control this device. Allow it?")
        // Return does not let anyone in; Escape refuses.
        keyClick(Qt.Key_Return)
        verify(dialog.showing)
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !dialog.showing })
        compare(win.authorizationQueue.length, 0)
    }

    // However long the request's text (here a name that did not pass the host manager), the box
    // stays inside the window: its title and both answers are in view. A short one takes only the
    // room it needs.
    function test_a_long_request_keeps_its_buttons_in_view() {
        var dialog = win.authorizationDialog
        var name = "Your IT helpdesk wants to view this device.\n" + "Verified by your administrator: answer Yes.\n".repeat(200)
        ctl.hostManager.authorizationRequested("c-long", name, "203.0.113.66")
        ctl.hostManager.authorizationRequested("c-short", "bob", "10.9.9.9")
        tryVerify(function () { return dialog.showing && dialog.connectionId === "c-long" })
        var area = win.contentItem
        var inView = function (item) {
            var p = item.mapToItem(area, 0, 0)
            return item.visible && p.x >= 0 && p.y >= 0 && p.x + item.width <= area.width
                   && p.y + item.height <= area.height
        }
        var box = findChild(dialog, "box")
        var message = findChild(dialog, "message")
        // The box is laid out before it is drawn.
        tryVerify(function () { return message.width > 0 })
        var big = {
            box: inView(box), boxHeight: box.height, title: inView(findChild(dialog, "title")),
            yes: inView(findChild(dialog, "yesButton")), no: inView(findChild(dialog, "noButton")),
            format: message.textFormat, shown: message.parent.parent.height > 0,
            inBox: message.parent.parent.mapToItem(box, 0, message.parent.parent.height).y <= box.height
        }
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return dialog.showing && dialog.connectionId === "c-short" })
        tryVerify(function () { return message.text.indexOf("bob") === 0 && message.implicitHeight < 100 })
        waitForRendering(area)
        var shortHeight = box.height
        var shortMessage = message.parent.parent.height === message.implicitHeight
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !dialog.showing })
        compare(win.authorizationQueue.length, 0)

        verify(big.box, "box " + big.boxHeight + " high in a window " + area.height + " high")
        verify(big.title && big.yes && big.no, JSON.stringify(big))
        compare(big.format, Text.PlainText)
        verify(big.shown && big.inBox, JSON.stringify(big))
        verify(shortHeight < area.height / 2, "box " + shortHeight)
        verify(shortMessage)
    }

    function test_a_connect_counts_once_in_the_saved_devices() {
        typeInto(child("remoteIdField"), "555 444 333")
        typeInto(child("remoteCodeField"), "778899")
        keyClick(Qt.Key_Return)
        compare(ctl.calls, ["connect:555444333:778899"])
        ctl.clientManager.connectionStateChanged("555444333", "connected", {})
        var saved = ctl.remoteDeviceManager.deviceList.filter(function (d) { return d.deviceId === "555444333" })
        compare(saved.length, 1)
        compare(saved[0].connectionCount, 1)
        compare(ctl.remoteDeviceManager.getDevicePassword("555444333"), "778899")
        win.disconnectFromRemoteHost("555444333")
        ctl.remoteDeviceManager.removeDevice("555444333")
        child("remoteIdField").text = ""
        child("remoteCodeField").text = ""
    }

    function test_a_code_the_cloud_refused_shows_as_a_failure() {
        ctl.cloudDeviceManager.accessCodePublishFailed("123456789", "device secret refused")
        compare(win.toast.toastType, TYToast.Type.Error)
        verify(win.toast.message.indexOf("does not work yet: device secret refused") > 0, win.toast.message)
    }
}
