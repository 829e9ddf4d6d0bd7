import QtQuick
import QtTest
import Tessaly 1.0
import TessalyTest

// The session window against a recording client manager and main controller: tabs and their
// closing, statistics, session menu actions, file transfers and trust confirmations.
TestCase {
    id: testCase
    name: "RemoteWindow"
    when: windowShown

    // The client manager's signals (ClientManagerDouble, with the records of connectedDeviceIds
    // and capabilities); records every call, its parts' (input, controls, transfers) among them;
    // disconnectFromHost reports the state change and the removal synchronously, as the real
    // client manager does.
    component FakeClientManager: ClientManagerDouble {
        id: fake
        property var calls: []
        property bool deleteResult: true
        function record(name, args) { const c = calls.slice(); c.push([name].concat(Array.prototype.slice.call(args))); calls = c }
        function named(name) { return calls.filter(c => c[0] === name) }
        function disconnectFromHost(id) { record("disconnectFromHost", arguments); connectionStateChanged(id, "disconnected", {}); connectionRemoved(id) }
        function releaseAllInput(id) { record("releaseAllInput", arguments) }
        function syncClipboard() { record("syncClipboard", arguments); return true }
        input: QtObject {
            function sendMouseMove() { fake.record("sendMouseMove", arguments); return true }
            function sendMousePress() { fake.record("sendMousePress", arguments); return true }
            function sendMouseRelease() { fake.record("sendMouseRelease", arguments); return true }
            function sendMouseWheel() { fake.record("sendMouseWheel", arguments); return true }
            function sendKeyPress() { fake.record("sendKeyPress", arguments); return true }
            function sendKeyRelease() { fake.record("sendKeyRelease", arguments); return true }
        }
        controls: QtObject {
            function setTargetFramerate() { fake.record("setTargetFramerate", arguments) }
            function setBitrate() { fake.record("setBitrate", arguments) }
            function setResolution() { fake.record("setResolution", arguments) }
            function setFramerateBoost() { fake.record("setFramerateBoost", arguments) }
            function setAudioEnabled() { fake.record("setAudioEnabled", arguments) }
            function sendAction() { fake.record("sendAction", arguments) }
            function togglePrivacyScreen() { fake.record("togglePrivacyScreen", arguments) }
            function createVirtualDisplay() { fake.record("createVirtualDisplay", arguments) }
            function removeVirtualDisplay() { fake.record("removeVirtualDisplay", arguments) }
            function removeAllVirtualDisplays() { fake.record("removeAllVirtualDisplays", arguments) }
            function queryVirtualDisplays() { fake.record("queryVirtualDisplays", arguments) }
            function selectDisplay() { fake.record("selectDisplay", arguments) }
        }
        transfers: QtObject {
            function pasteFilesFromClipboard() { fake.record("pasteFilesFromClipboard", arguments); return false }
            function startFileUpload() { fake.record("startFileUpload", arguments) }
            function startFileDownload() { fake.record("startFileDownload", arguments) }
            function cancelFileUpload() { fake.record("cancelFileUpload", arguments) }
            function cancelFileDownload() { fake.record("cancelFileDownload", arguments) }
            function deleteDownloadedFile() { fake.record("deleteDownloadedFile", arguments); return fake.deleteResult }
            function openDownloadedFile() { fake.record("openDownloadedFile", arguments) }
            function openContainingFolder() { fake.record("openContainingFolder", arguments) }
        }
    }
    component FakeController: QtObject {
        property var resolved: []
        property var stops: []
        signal trustConfirmationRequested(string confirmationId, string deviceId, string toolName, string argumentsJson,
                                          string riskLevel, var reasons, int timeoutSecs)
        signal trustEmergencyStopActivated(string reason)
        signal trustEmergencyStopDeactivated()
        function resolveConfirmation(id, ok, reason) { const r = resolved.slice(); r.push([id, ok, reason]); resolved = r }
        function activateEmergencyStop(reason) { stops = stops.concat(["on:" + reason]); trustEmergencyStopActivated(reason) }
        function deactivateEmergencyStop() { stops = stops.concat(["off"]); trustEmergencyStopDeactivated() }
    }

    Component { id: managerComponent; FakeClientManager {} }
    Component { id: controllerComponent; FakeController {} }
    Component { id: windowComponent; RemoteWindow {} }

    property var cm
    property var ctl
    property var win

    function init() {
        cm = createTemporaryObject(managerComponent, testCase)
        ctl = createTemporaryObject(controllerComponent, testCase)
        win = createTemporaryObject(windowComponent, testCase, { clientManager: cm, trustController: ctl, localDeviceId: "111111111" })
        verify(win)
        cm.connectedDeviceIds = ["A", "B", "C"]
    }

    function find(name) { return findChild(win.contentItem, name) }
    function menuItem(menu, text) {
        const items = menu.menuItems
        for (let i = 0; i < items.length; ++i) if (items[i].text !== undefined && items[i].text.indexOf(text) === 0) return items[i]
        return null
    }

    function test_tabs_add_select_close() {
        win.addConnection("A"); win.addConnection("B"); win.addConnection("C")
        compare(win.connectionModel.count, 3)
        compare(win.currentTabIndex, 2)
        compare(win.connectionModel.stateAt(0), "connected")
        win.addConnection("A")                       // existing: selected, nothing added
        compare([win.connectionModel.count, win.currentTabIndex], [3, 0])
        win.currentTabIndex = 1                      // B selected, close A: C moves in and is selected
        win.closeConnection(0)
        compare(win.connectionModel.deviceIdAt(win.currentTabIndex), "C")
        compare(cm.named("disconnectFromHost").length, 1)
        wait(0)
        compare(win.connectionModel.count, 2)        // the synchronous reports closed nothing more
        win.closeConnection(1)                       // C selected and closed: B selected
        compare(win.connectionModel.deviceIdAt(win.currentTabIndex), "B")
        win.closeConnection(5)                       // out of range: ignored
        compare(win.connectionModel.count, 1)
    }

    function test_remote_end_and_last_tab_closes_window() {
        win.addConnection("A"); win.addConnection("B")
        cm.connectionStateChanged("A", "failed", {})
        compare(win.connectionModel.stateAt(0), "failed")   // shown until the next turn
        tryCompare(win.connectionModel, "count", 1)
        cm.connectionRemoved("B")                           // removal without a state change
        tryCompare(win.connectionModel, "count", 0)
        tryCompare(win, "visible", false)
        compare(cm.named("disconnectFromHost").length, 0)
    }

    function test_input_released_when_a_tab_is_left() {
        win.addConnection("A"); win.addConnection("B")
        const before = cm.named("releaseAllInput").filter(c => c[1] === "B").length
        win.currentTabIndex = 0                      // B is left: its held keys and buttons go up
        verify(cm.named("releaseAllInput").filter(c => c[1] === "B").length > before)
        const a = cm.named("releaseAllInput").filter(c => c[1] === "A").length
        win.closeConnection(0)                       // A's view goes with its tab
        compare(cm.named("releaseAllInput").filter(c => c[1] === "A").length, a + 1)
    }

    // A tab opened on a session already under way shows what the host reported before it.
    function test_tab_on_a_running_session_has_its_capabilities() {
        cm.capabilities = { files: true, virtual: true }
        win.addConnection("A")
        const tb = win.toolButtonItem
        compare([tb.supportsFileTransfer, tb.supportsVirtualDisplay, tb.supportsLockWorkstation], [true, true, false])
        win.addConnection("D")                      // not connected: nothing to show yet
        compare([tb.deviceId, tb.supportsFileTransfer], ["D", false])
    }

    function test_self_connection_sends_no_input() {
        win.addConnection("111111111")
        const d = win.toolButtonItem.desktopView
        verify(d)
        compare(d.inputEnabled, false)
    }

    SignalSpy { id: frameSizeSpy; signalName: "frameSizeChanged" }

    function test_statistics() {
        win.addConnection("A")
        const sessions = win.connectionModel
        cm.performanceStatsUpdated("A", { totalLatencyMs: 42, frameRate: 30, captureMs: 3, frameQuality: 0 })
        let e = sessions.statisticsOf("A")
        compare([e.ping, e.frameRate, e.captureMs, e.frameQuality, e.totalLatencyMs], [42, 0, 3, 0, 42])
        sessions.recordFrameSize("A", 1920, 1080)
        frameSizeSpy.target = sessions
        frameSizeSpy.clear()
        cm.performanceStatsUpdated("A", { totalLatencyMs: 10, frameRate: 59.6 })
        e = sessions.statisticsOf("A")
        compare([e.frameRate, e.ping, e.originalWidth, e.frameQuality, frameSizeSpy.count], [60, 10, 1920, -1, 0])
        cm.connectionStateChanged("A", "connected", {})
        compare(sessions.statisticsOf("A").ping, 0)
        cm.routeChanged("A", { routeType: "relay" })
        compare(sessions.statisticsOf("A").routeType, "relay")
        compare(sessions.statisticsOf("A").localCandidates, [])
        cm.hostCapabilitiesChanged("A", false, true, true, false, false)
        const tb = win.toolButtonItem
        compare([tb.supportsLockWorkstation, tb.supportsFileTransfer, tb.supportsSendAttentionSequence], [true, true, false])
        compare(find("videoStatsOverlay").stats.routeType, "relay")
        // Displays of the selected tab; a virtual display change asks for the new list.
        cm.displayListChanged("A", [{ width: 1920, height: 1080 }, { width: 1280, height: 720 }], 1)
        cm.virtualDisplayStateChanged("A", { type: "state", displays: [{ index: 0 }] })
        compare([tb.displayList.length, tb.displayList[1].width, tb.activeDisplayIndex, tb.virtualDisplays.length], [2, 1280, 1, 1])
        cm.virtualDisplayStateChanged("A", { type: "created" })
        compare(cm.named("queryVirtualDisplays"), [["queryVirtualDisplays", "A"]])
        compare(tb.virtualDisplays.length, 1)
    }

    function test_menu_actions() {
        win.addConnection("A")
        const tb = win.toolButtonItem
        const toast = find("toast")
        tb.openMenu()
        tryCompare(tb, "menuOpen", true)
        menuItem(tb.menu, "Target Framerate").triggered()
        const fr = tb.submenus.framerate
        verify(fr)
        tryCompare(fr, "opened", true)
        menuItem(fr, "15 FPS").triggered()
        compare(cm.named("setTargetFramerate"), [["setTargetFramerate", "A", 15]])
        compare(toast.message, "Target Framerate: 15 FPS")
        compare(tb.targetFramerate, 15)
        fr.close()
        tryCompare(tb, "menuOpen", false)               // a submenu closes the main menu with it
        // Smart Boost, bitrate and resolution go out for the selected device.
        tb.framerateBoostMode = tb.boostModeGaming
        tb.applyFramerateBoostMode(tb.boostModeGaming)
        compare(cm.named("setFramerateBoost")[0], ["setFramerateBoost", "A", true, 15, 500])
        tb.setBitrateChoice(52428800, "50 MiB")
        compare(cm.named("setBitrate")[0], ["setBitrate", "A", 52428800])
        tb.setResolutionPreset(1920, 1080, "FHD")
        compare(cm.named("setResolution")[0], ["setResolution", "A", 1920, 1080, 96])
        compare(toast.message, "Resolution: 1920x1080 (FHD)")
        // Display mode reaches the current view; video stats toggle the overlay.
        tb.setDisplayMode(2, "Stretch to Fill")
        compare(tb.desktopView.displayMode, 2)
        menuItem(tb.menu, "Video Stats").triggered()
        compare(win.showVideoStats, true)
        verify(find("videoStatsOverlay").visible)
        // Emergency stop: the window's own toast replaces the relayed one.
        menuItem(tb.menu, "Emergency Stop").triggered()
        compare(ctl.stops, ["on:user_manual"])
        compare(toast.message, "Emergency stop activated - all AI operations halted")
        verify(menuItem(tb.menu, "Deactivate Emergency Stop"))
        menuItem(tb.menu, "Deactivate Emergency Stop").triggered()
        compare(toast.message, "Emergency stop deactivated")
        // Capability rows: hidden until the host reports them.
        compare(menuItem(tb.menu, "Upload File").visible, false)
        cm.hostCapabilitiesChanged("A", true, false, true, false, false)
        compare(menuItem(tb.menu, "Upload File").visible, true)
        menuItem(tb.menu, "Send Ctrl+Alt+Del").triggered()
        compare(cm.named("sendAction")[0], ["sendAction", "A", "sendAttentionSequenceAction"])
        // Disconnect ends the tab with the device.
        menuItem(tb.menu, "Disconnect").triggered()
        compare(cm.named("disconnectFromHost")[0], ["disconnectFromHost", "A"])
        compare(win.connectionModel.count, 0)
    }

    // Every label of the session menu and its submenus shows whole, and no two separators meet.
    function test_menu_labels_fit() {
        win.addConnection("A")
        const tb = win.toolButtonItem
        cm.hostCapabilitiesChanged("A", true, true, true, true, true)
        tb.emergencyStopActive = true
        const menus = [tb.menu]
        for (const key in tb.submenus) menus.push(tb.submenus[key])
        for (const menu of menus) {
            menu.open()
            tryCompare(menu, "opened", true)
            let lastWasSeparator = true
            const rows = []
            const walk = item => { if (item.objectName === "menuRow") rows.push(item); for (let i = 0; i < item.children.length; ++i) walk(item.children[i]) }
            walk(menu.contentItem)
            for (const row of rows) {
                if (!row.visible) continue
                if (row.isSeparator) {
                    verify(!lastWasSeparator, "two separators together in a menu of width " + menu.width)
                    lastWasSeparator = true
                    continue
                }
                lastWasSeparator = false
                const label = findChild(row, "text")
                verify(label.implicitWidth <= label.width + 0.5, "\"" + label.text + "\" cut: " + label.implicitWidth + " > " + label.width)
            }
            menu.close()
            tryCompare(menu, "visible", false)
        }
    }

    // In a small window the session menu stays inside it and scrolls to its last entries.
    function test_small_window_menu_scrolls() {
        win.width = 520
        win.height = 420
        win.addConnection("A")
        cm.hostCapabilitiesChanged("A", true, true, true, true, true)
        const tb = win.toolButtonItem
        tb.openMenu()
        tryCompare(tb.menu, "opened", true)
        verify(tb.menu.y >= 0 && tb.menu.y + tb.menu.height <= win.height, "menu at " + tb.menu.y + ", " + tb.menu.height + " high")
        const flick = tb.menu.contentItem
        verify(flick.contentHeight > flick.height)
        mouseWheel(flick, flick.width / 2, flick.height / 2, 0, -2400)
        tryVerify(function () { return flick.contentY >= flick.contentHeight - flick.height - 1 }, 3000, "scrolled to " + flick.contentY)
        let disconnect = null
        const walk = item => { if (item.objectName === "menuRow" && item.entry && item.entry.text === "Disconnect") disconnect = item
                               for (let i = 0; i < item.children.length; ++i) walk(item.children[i]) }
        walk(flick.contentItem)
        verify(disconnect)
        mouseClick(disconnect)
        compare(cm.named("disconnectFromHost")[0], ["disconnectFromHost", "A"])
    }

    function test_transfers() {
        win.addConnection("A")
        const model = win.transfers
        verify(model)
        win.startUploads("A", ["file:///tmp/My%20File.txt", "file:///tmp/same.bin", "file:///tmp/same.bin"])
        compare(cm.named("startFileUpload").length, 3)
        // The open drawer does not cover the toast: both live in the overlay, the toast above.
        tryCompare(win.transferDrawer, "opened", true)
        const drawerItem = win.transferDrawer.contentItem.parent
        compare(find("toast").parent, drawerItem.parent)
        verify(find("toast").z > drawerItem.z)
        compare([model.count, model.get(0).filename, win.activeTransferCount], [3, "My File.txt", 3])
        const drawer = win.transferDrawer
        tryCompare(drawer, "opened", true)
        compare(drawer.title, "File Transfers (3)")
        // The first progress event of an ID claims the oldest unclaimed row of that name: the
        // engine names uploads in the order they were asked.
        cm.engineTransfers.fileTransferProgress("A", "t1", "same.bin", 50, 200)
        compare([model.get(1).transferId, model.get(1).progress, model.get(2).transferId], ["t1", 0.25, ""])
        cm.engineTransfers.fileTransferProgress("A", "t2", "same.bin", 0, 0)
        compare([model.get(2).transferId, model.get(2).progress], ["t2", 0])
        // Complete by name for a row without ID; an error by ID fails its row.
        cm.engineTransfers.fileTransferComplete("A", "t3", "My File.txt")
        compare([model.get(0).status, model.get(0).transferId], ["complete", "t3"])
        cm.engineTransfers.fileTransferError("A", "t2", "disk full")
        compare([model.get(2).status, model.get(2).errorMessage], ["error", "disk full"])
        compare(find("toast").message, "Upload failed: disk full")
        // Cancel with an ID asks the engine; an upload listed elsewhere appears on its first event.
        win.cancelTransfer(1)
        compare(cm.named("cancelFileUpload"), [["cancelFileUpload", "A", "t1"]])
        compare([model.get(1).status, model.get(1).errorMessage], ["cancelled", "Cancelled"])
        // The engine then reports the cancelled transfer as failed: the row stays cancelled, no toast.
        cm.engineTransfers.fileTransferError("A", "t1", "Cancelled")
        compare([model.get(1).status, find("toast").message], ["cancelled", "Upload failed: disk full"])
        cm.engineTransfers.fileTransferProgress("A", "p1", "pasted.png", 1, 4)
        compare([model.count, model.get(3).status], [4, "uploading"])
        win.cancelTransfer(3)
        // Downloads by ID; a progress event of an unknown download is ignored.
        cm.engineTransfers.fileDownloadStarted("A", "d1", "test-desk.txt", 10)
        cm.engineTransfers.fileDownloadProgress("A", "zz", "x", 1, 2)
        cm.engineTransfers.fileDownloadProgress("A", "d1", "test-desk.txt", 5, 10)
        compare([model.count, model.get(4).progress, win.activeTransferCount], [5, 0.5, 1])
        cm.engineTransfers.fileDownloadComplete("A", "d1", "test-desk.txt", "/tmp/x/test-desk.txt")
        compare([model.get(4).status, model.get(4).savePath, win.activeTransferCount], ["complete", "/tmp/x/test-desk.txt", 0])
        cm.engineTransfers.fileDownloadStarted("A", "d2", "big.bin", 100)
        win.cancelTransfer(5)
        compare(cm.named("cancelFileDownload"), [["cancelFileDownload", "A", "d2"]])
        cm.engineTransfers.fileDownloadError("A", "d2", "Cancelled")
        compare([model.get(5).status, model.get(5).errorMessage], ["cancelled", "Cancelled"])
        compare(find("toast").message, "Download complete: test-desk.txt")
        model.remove(5)
        compare(drawer.title, "File Transfers")
        cm.deleteResult = false
        win.deleteDownloaded(4)
        compare(model.get(4).status, "complete")
        cm.deleteResult = true
        win.deleteDownloaded(4)
        compare([model.get(4).status, model.get(4).errorMessage], ["deleted", "File deleted"])
        // Clear Completed keeps only active rows.
        win.startUploads("A", ["file:///tmp/still.bin"])
        win.clearCompleted()
        compare([model.count, model.get(0).filename], [1, "still.bin"])
        // The menu's download asks the selected device.
        win.toolButtonItem.downloadFileRequested()
        compare(cm.named("startFileDownload"), [["startFileDownload", "A"]])
    }

    // A peer's file names and error texts are shown as they stand: a picture tag in them loads nothing.
    // A cancel before the engine named the upload goes to the engine with the ID its first report
    // gives; the row stays cancelled and its completion is not told.
    function test_cancel_before_the_engine_names_an_upload() {
        win.addConnection("A")
        const model = win.transfers
        win.startUploads("A", ["file:///tmp/secret-plans.pdf"])
        win.cancelTransfer(0)
        compare([model.get(0).status, cm.named("cancelFileUpload").length], ["cancelled", 0])
        const toastBefore = find("toast").message
        cm.engineTransfers.fileTransferProgress("A", "upload_1", "secret-plans.pdf", 5, 10)
        cm.engineTransfers.fileTransferProgress("A", "upload_1", "secret-plans.pdf", 6, 10)
        compare(cm.named("cancelFileUpload"), [["cancelFileUpload", "A", "upload_1"]])
        cm.engineTransfers.fileTransferComplete("A", "upload_1", "secret-plans.pdf")
        compare([model.count, model.get(0).status, model.get(0).transferId], [1, "cancelled", "upload_1"])
        compare(find("toast").message, toastBefore)
    }

    // A report the engine names by file name falls on the oldest upload of that name on its own
    // device that the engine has not named yet; a cancel owed goes out with that upload's ID.
    function test_reports_by_name_fall_on_the_oldest_upload_of_their_device_data() {
        return [
            { tag: "one name twice, the first cancelled",
              uploads: [["A", "file:///tmp/x/notes.txt"], ["A", "file:///tmp/y/notes.txt"]], cancel: 0,
              reports: [["A", "upload_1", "notes.txt"], ["A", "upload_2", "notes.txt"]],
              rows: ["A:upload_1:cancelled", "A:upload_2:uploading"], cancels: [["cancelFileUpload", "A", "upload_1"]] },
            { tag: "one name on two devices, the later one cancelled",
              uploads: [["B", "file:///tmp/b/report.pdf"], ["A", "file:///tmp/a/report.pdf"]], cancel: 1,
              reports: [["B", "upload_7", "report.pdf"], ["A", "upload_8", "report.pdf"]],
              rows: ["B:upload_7:uploading", "A:upload_8:cancelled"], cancels: [["cancelFileUpload", "A", "upload_8"]] },
            { tag: "another device reports first",
              uploads: [["A", "file:///tmp/a/report.pdf"], ["B", "file:///tmp/b/report.pdf"]], cancel: 0,
              reports: [["B", "upload_3", "report.pdf"], ["A", "upload_4", "report.pdf"]],
              rows: ["A:upload_4:cancelled", "B:upload_3:uploading"], cancels: [["cancelFileUpload", "A", "upload_4"]] },
            // An upload that failed before it was named is over: the next one of its name is named.
            { tag: "the first failed unnamed",
              uploads: [["A", "file:///tmp/x/notes.txt"]], fail: "A", then: [["A", "file:///tmp/y/notes.txt"]],
              reports: [["A", "upload_2", "notes.txt"]], rows: ["A::error", "A:upload_2:uploading"], cancels: [] },
        ]
    }
    function test_reports_by_name_fall_on_the_oldest_upload_of_their_device(data) {
        win.addConnection("A")
        win.addConnection("B")
        for (const u of data.uploads)
            win.startUploads(u[0], [u[1]])
        if (data.cancel !== undefined)
            win.cancelTransfer(data.cancel)
        if (data.fail)
            cm.engineTransfers.fileTransferError(data.fail, "", "Connection lost")
        for (const u of data.then || [])
            win.startUploads(u[0], [u[1]])
        for (const r of data.reports)
            cm.engineTransfers.fileTransferProgress(r[0], r[1], r[2], 1, 10)
        const model = win.transfers, rows = []
        for (let i = 0; i < model.count; ++i)
            rows.push([model.get(i).deviceId, model.get(i).transferId, model.get(i).status].join(":"))
        compare(rows, data.rows)
        compare(cm.named("cancelFileUpload"), data.cancels)
    }

    function test_transfer_texts_are_plain() {
        win.addConnection("A")
        win.startUploads("A", ["file:///tmp/%3Cimg%20src%3D'http%3A%2F%2F127.0.0.1%3A9%2Fx.png'%3E.png"])
        cm.engineTransfers.fileTransferProgress("A", "t1", "<img src='http://127.0.0.1:9/x.png'>.png", 1, 4)
        cm.engineTransfers.fileTransferError("A", "t1", "<img src='http://127.0.0.1:9/y.png'>")
        tryCompare(win.transferDrawer, "opened", true)
        const texts = []
        function walk(item) {
            if (!item)
                return
            if (item.text !== undefined && String(item.text).indexOf("<img") >= 0 && item.textFormat !== undefined)
                texts.push(item)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(win.transferDrawer.contentItem)
        verify(texts.length >= 2, "the name and the error are shown")
        for (let i = 0; i < texts.length; ++i)
            compare(texts[i].textFormat, Text.PlainText, String(texts[i].text))
    }

    function test_confirmations() {
        win.addConnection("A")
        const dlg = win.confirmationDialog
        verify(dlg)
        ctl.trustConfirmationRequested("confirm-1", "A", "run_command", "{\"cmd\":\"ls\"}", "high", ["writes"], 30)
        verify(dlg.showing)
        compare([dlg.deviceId, dlg.toolName, dlg.toolArguments.cmd, dlg.remaining], ["A", "run_command", "ls", 30])
        compare(findChild(dlg, "deviceText").text, "A")
        // The person is told the agent cannot answer itself; a tool call is no policy change.
        verify(findChild(dlg, "agentNote").visible)
        verify(findChild(dlg, "agentNote").text.indexOf("cannot give it itself") >= 0)
        verify(!findChild(dlg, "policyNote").visible)
        // A second request waits in the queue; answering the first shows it.
        ctl.trustConfirmationRequested("confirm-2", "B", "delete_file", "not json", "critical", [], 30)
        compare([dlg.confirmationId, dlg.queuedCount], ["confirm-1", 1])
        verify(findChild(dlg, "queueText").visible)
        mouseClick(findChild(dlg, "approveButton"))
        compare(ctl.resolved, [["confirm-1", true, "user_approved"]])
        compare([dlg.confirmationId, dlg.showing, dlg.queuedCount], ["confirm-2", true, 0])
        compare(JSON.stringify(dlg.toolArguments), "{}")
        compare(findChild(dlg, "riskBadge").color, Theme.error)
        // A click on the dim layer answers nothing.
        mouseClick(win.contentItem, 5, 5)
        compare(ctl.resolved.length, 1)
        mouseClick(findChild(dlg, "rejectButton"))
        compare(ctl.resolved[1], ["confirm-2", false, "user_rejected"])
        verify(!dlg.showing)
        // Time-out: rejected with "timeout" at the first tick after 1 s.
        ctl.trustConfirmationRequested("confirm-3", "A", "t", "{}", "medium", [], 1)
        compare(findChild(dlg, "countdown").color, Theme.error)
        tryCompare(dlg, "showing", false, 3000)
        compare(ctl.resolved[2], ["confirm-3", false, "timeout"])
        // A queued request whose time ran out while it waited is answered "timeout" on the way.
        ctl.trustConfirmationRequested("confirm-4", "A", "t", "{}", "medium", [], 30)
        ctl.trustConfirmationRequested("confirm-5", "A", "t", "{}", "medium", [], 0)
        ctl.trustConfirmationRequested("confirm-6", "C", "t", "{}", "medium", [], 30)
        mouseClick(findChild(dlg, "rejectButton"))
        compare(ctl.resolved.slice(3), [["confirm-4", false, "user_rejected"], ["confirm-5", false, "timeout"]])
        compare(dlg.confirmationId, "confirm-6")
        // A loosening of the agent's policy is explained, with both policies in the arguments.
        mouseClick(findChild(dlg, "rejectButton"))
        ctl.trustConfirmationRequested("policy-1", "", "set_trust_policy",
                                       "{\"current_policy\":{\"block_critical\":true},\"requested_policy\":{\"block_critical\":false}}",
                                       "high", ["stop blocking critical operations"], 30)
        verify(findChild(dlg, "policyNote").visible)
        verify(findChild(dlg, "argumentsText").text.indexOf("requested_policy") >= 0)
        verify(findChild(dlg, "argumentsText").text.indexOf("current_policy") >= 0)
        mouseClick(findChild(dlg, "rejectButton"))
        compare(ctl.resolved[ctl.resolved.length - 1], ["policy-1", false, "user_rejected"])
        // An emergency stop cancelled every wait: the dialog and its queue go.
        ctl.trustConfirmationRequested("confirm-7", "A", "t", "{}", "medium", [], 30)
        ctl.trustEmergencyStopActivated("api")
        verify(!dlg.showing)
        compare(dlg.queuedCount, 0)
        compare(win.emergencyStopActive, true)
    }

    // While the confirmation shows, the keyboard is the dialog's: nothing reaches the desk, focus
    // starts on Reject (marked), Tab moves between the buttons and Space, Enter and Escape answer.
    // Afterwards the keys go to the desk again.
    function test_confirmation_holds_the_keyboard_data() {
        return [
            { tag: "enter on reject", keys: [Qt.Key_Return], answer: [false, "user_rejected"] },
            { tag: "space on reject", keys: [Qt.Key_Space], answer: [false, "user_rejected"] },
            { tag: "escape", keys: [Qt.Key_Tab, Qt.Key_Escape], answer: [false, "user_rejected"] },
            { tag: "tab, enter on approve", keys: [Qt.Key_Tab, Qt.Key_Enter], answer: [true, "user_approved"] },
            { tag: "tab, space on approve", keys: [Qt.Key_Tab, Qt.Key_Space], answer: [true, "user_approved"] },
            { tag: "tab twice, back on reject", keys: [Qt.Key_Tab, Qt.Key_Tab, Qt.Key_Return], answer: [false, "user_rejected"] },
            { tag: "backtab to approve", keys: [Qt.Key_Backtab, Qt.Key_Return], answer: [true, "user_approved"] }
        ]
    }

    function test_confirmation_holds_the_keyboard(data) {
        win.addConnection("A")
        const view = win.selectedView
        win.requestActivate()
        view.forceActiveFocus()
        tryVerify(function () { return win.active && view.activeFocus })
        keyClick(Qt.Key_A)
        compare(cm.named("sendKeyPress").length, 1)
        const dlg = win.confirmationDialog
        ctl.trustConfirmationRequested("confirm-k", "A", "run_command", "{}", "high", [], 30)
        const reject = findChild(dlg, "rejectButton"), approve = findChild(dlg, "approveButton")
        verify(reject.activeFocus)
        verify(reject.visualFocus)
        verify(findChild(reject, "focusRing").visible)
        compare(view.inputEnabled, false)
        keyClick(Qt.Key_Z)                           // typed at the dialog: lost, not sent, not an answer
        compare(cm.named("sendKeyPress").length, 1)
        compare(ctl.resolved.length, 0)
        for (let i = 0; i < data.keys.length - 1; ++i) {
            keyClick(data.keys[i])
            if (data.keys[i] === Qt.Key_Tab || data.keys[i] === Qt.Key_Backtab) {
                const onto = approve.activeFocus ? approve : reject
                verify(onto.visualFocus)
                verify(findChild(onto, "focusRing").visible)
            }
        }
        compare(cm.named("sendKeyPress").length, 1)
        compare(ctl.resolved.length, 0)
        keyClick(data.keys[data.keys.length - 1])
        compare(ctl.resolved, [["confirm-k", data.answer[0], data.answer[1]]])
        verify(!dlg.showing)
        verify(view.activeFocus)
        keyClick(Qt.Key_B)
        compare(cm.named("sendKeyPress").length, 2)
    }

    // The transfer drawer and the upload dialog hold the desk's input too.
    function test_dialogs_stop_desk_input() {
        win.addConnection("A")
        const view = win.selectedView
        compare(view.inputEnabled, true)
        win.transferDrawer.open()
        compare(view.inputEnabled, false)
        win.transferDrawer.close()
        tryCompare(view, "inputEnabled", true)
    }

    // Ctrl+Alt+F12 at the desk opens the session menu on its first row and is never sent; the
    // arrows and Enter work in it, and Escape gives the keys back to the desk.
    function test_session_menu_key() {
        win.addConnection("A")
        const view = win.selectedView
        const tb = win.toolButtonItem
        win.requestActivate()
        view.forceActiveFocus()
        tryVerify(function () { return win.active && view.activeFocus })
        // Another combination goes to the desk: its two modifiers and F12.
        keyClick(Qt.Key_F12, Qt.ControlModifier | Qt.ShiftModifier)
        compare(cm.named("sendKeyPress").length, 3)
        // This one sends its modifiers as they go down, never F12; the menu taking the keyboard
        // lets them go up on the remote side.
        const released = cm.named("releaseAllInput").length
        keyClick(Qt.Key_F12, Qt.ControlModifier | Qt.AltModifier)
        compare(cm.named("sendKeyPress").length, 5)
        verify(cm.named("releaseAllInput").length > released)
        tryVerify(function () { return tb.menuOpen })
        compare(tb.menu.currentIndex, 0)
        verify(!view.activeFocus)
        keyClick(Qt.Key_Down)
        compare(tb.menu.currentIndex, 1)
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !tb.menuOpen && view.activeFocus })
        const sent = cm.named("sendKeyPress").length
        keyClick(Qt.Key_B)
        compare(cm.named("sendKeyPress").length, sent + 1)
        // Enter on a row runs it: Video Stats, reached with Down.
        keyClick(Qt.Key_F12, Qt.ControlModifier | Qt.AltModifier)
        tryVerify(function () { return tb.menuOpen })
        const items = tb.menu.menuItems
        let stats = -1
        for (let i = 0; i < items.length; ++i) if (items[i].text === "Video Stats") stats = i
        while (tb.menu.currentIndex !== stats) keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !tb.menuOpen })
        verify(win.showVideoStats)
    }
}
