pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls.Basic as Controls
import QtQuick.Templates as T
import QtQuick.Dialogs
import Tessaly 1.0
import "../tessalycomponent/RemoteLogic.js" as Logic
// Qt 6.4's qmllint loses the type of the script import (and takes Qt.callLater for a property) in
// some expressions; the lines marked "qmllint disable" are those, not faults.

// The one window with a tab per outgoing remote session. It keeps no connection logic: the
// client manager owns the connections; the window mirrors their state into per-device maps,
// replaced whole on every change, that its child components read.
Window {
    id: root

    property var clientManager: null
    property string localDeviceId: ""
    // The application's connection list model where the module has it, else the QML one.
    property var connectionModel: {
        try { return Qt.createQmlObject("import Tessaly 1.0; ConnectionListModel {}", root, "ConnectionListModel") }
        catch (e) { return connectionModelObj }
    }
    property int currentTabIndex: 0
    property bool hasAutoResized: false
    property bool showVideoStats: false
    property var closingConnections: ({})
    property bool emergencyStopActive: false
    readonly property bool tabBarPinned: tabBarConfig.remoteTabBarPinned
    readonly property bool miniMapEnabled: tabBarConfig.remoteDesktopMiniMapVisible
    property bool tabBarExpanded: false
    readonly property bool tabBarPointerActive: tabBarHover.hovered || tabBarRevealHover.hovered
    readonly property bool tabBarShown: tabBarPinned || tabBarExpanded
    property var performanceStatsMap: ({})
    property int statsVersion: 0
    property var displayListMap: ({})
    property int displayListVersion: 0
    property var virtualDisplayMap: ({})
    property int virtualDisplayVersion: 0
    property int activeTransferCount: 0
    // The main controller, which answers the confirmations; the main window hands it over.
    property var trustController: null

    readonly property string selectedDeviceId: {
        connectionModel.count
        return currentTabIndex >= 0 && currentTabIndex < connectionModel.count ? connectionModel.deviceIdAt(currentTabIndex) : ""
    }
    readonly property var selectedView: {
        desktopRepeater.count
        const d = currentTabIndex >= 0 && currentTabIndex < desktopRepeater.count ? desktopRepeater.itemAt(currentTabIndex) : null
        return d ? d.remoteDesktopView : null
    }

    // For the creator's checks and the tests.
    readonly property alias transfers: transferModel
    readonly property alias transferDrawer: fileTransferDrawer
    readonly property alias confirmationDialog: trustDialog
    readonly property alias toolButtonItem: toolButton
    readonly property alias uploadDialog: fileDialog

    width: 1280
    height: 720
    visible: true
    title: qsTr("Palvane - Remote Desktop")
    color: "#1a1a1a"

    // ---- tabs --------------------------------------------------------------------------------

    function addConnection(deviceId) {
        const existing = connectionModel.indexOf(deviceId)
        if (existing >= 0) { currentTabIndex = existing; return }
        connectionModel.addConnection(deviceId)
        initializeConnectionState(deviceId)
        const m = Object.assign({}, performanceStatsMap)
        m[deviceId] = Logic.defaultStats()
        performanceStatsMap = m
        currentTabIndex = connectionModel.count - 1
    }

    function initializeConnectionState(deviceId) {
        if (!clientManager || clientManager.connectedDeviceIds.indexOf(deviceId) < 0) return
        const s = clientManager.getConnectionRtcState(deviceId)
        const state = s === RtcStatus.Connected ? "connected" : s === RtcStatus.Disconnected ? "disconnected"
                    : s === RtcStatus.Failed ? "failed" : "connecting"
        connectionModel.updateState(deviceId, state)
    }

    function closeConnection(index, needDisconnect) {
        if (needDisconnect === undefined) needDisconnect = true
        if (index < 0 || index >= connectionModel.count) return
        const deviceId = connectionModel.deviceIdAt(index)
        if (closingConnections[deviceId]) return
        closingConnections[deviceId] = true
        removeConnection(index)
        if (needDisconnect && clientManager) clientManager.disconnectFromHost(deviceId)
        delete closingConnections[deviceId]
    }

    function removeConnection(index) {
        if (index < 0 || index >= connectionModel.count) return
        const deviceId = connectionModel.deviceIdAt(index)
        const m = Object.assign({}, performanceStatsMap)
        delete m[deviceId]
        performanceStatsMap = m
        connectionModel.removeConnection(index)
        if (currentTabIndex >= connectionModel.count) currentTabIndex = Math.max(0, connectionModel.count - 1)
        // The close comes after the caller's disconnect of this device, on the next turn.
        if (connectionModel.count === 0) Qt.callLater(function () { if (connectionModel.count === 0) root.close() })
    }

    function tabIndexOf(deviceId) { return connectionModel.indexOf(deviceId) }

    function getPerformanceStats(deviceId) {
        return performanceStatsMap[deviceId] ? performanceStatsMap[deviceId] : Logic.defaultStats() // qmllint disable
    }

    function storeEntry(deviceId, entry) {
        const m = Object.assign({}, performanceStatsMap)
        m[deviceId] = entry
        performanceStatsMap = m
    }

    function updatePerformanceStats(deviceId, width, height, fps, ping) {
        const r = Logic.sizeUpdate(performanceStatsMap[deviceId], width, height, fps, ping) // qmllint disable
        if (!r) return
        storeEntry(deviceId, r.entry)
        if (r.sizeChanged) statsVersion += 1
    }

    function updateConnectionState(deviceId, state, ping) {
        if (state !== "") connectionModel.updateState(deviceId, state)
        if (ping !== undefined && ping !== null) updatePerformanceStats(deviceId, undefined, undefined, undefined, ping)
    }

    function deferClose(deviceId) {
        Qt.callLater(function () { // qmllint disable
            const i = connectionModel.indexOf(deviceId)
            if (i >= 0) closeConnection(i, false)
        })
    }

    // ---- window fitting ----------------------------------------------------------------------

    function availableArea() {
        try {
            const g = ScreenGeometryProvider.availableGeometryForWindow(root)
            if (g && g.valid) return { x: g.x, y: g.y, width: g.width, height: g.height }
        } catch (e) { }
        return { x: root.screen.virtualX, y: root.screen.virtualY, width: root.screen.width, height: root.screen.height }
    }
    function frameMargins() {
        try {
            const f = ScreenGeometryProvider.frameMarginsForWindow(root)
            if (f && f.valid) return { left: f.left, top: f.top, right: f.right, bottom: f.bottom }
        } catch (e) { }
        return { left: 0, top: 0, right: 0, bottom: 0 }
    }

    function resizeToFit(fw, fh) {
        if (fw <= 0 || fh <= 0) return
        if (!root.screen) { console.warn("resizeToFit: screen not available"); return false }
        const tabH = tabBarPinned ? (tabBar.height > 0 ? tabBar.height : tabBar.implicitHeight) : 0
        const g = Logic.fitGeometry(fw, fh, availableArea(), frameMargins(), tabH)
        root.width = g.width
        root.height = g.height
        root.x = g.x
        root.y = g.y
        console.log("resizeToFit:", fw + "x" + fh, "->", g.width + "x" + g.height, "at", g.x + "," + g.y)
        return true
    }

    property int _fitRetries: 0
    function autoResizeToFit(fw, fh) {
        if (fw <= 0 || fh <= 0 || hasAutoResized) return
        if (!root.screen) {
            console.log("autoResizeToFit: screen not ready, scheduling retry")
            if (_fitRetries < 10) { _fitRetries += 1; fitRetry.fw = fw; fitRetry.fh = fh; fitRetry.start() }
            return
        }
        hasAutoResized = true
        resizeToFit(fw, fh)
    }
    Timer { id: fitRetry; interval: 200; property int fw: 0; property int fh: 0; onTriggered: root.autoResizeToFit(fw, fh) }

    onStatsVersionChanged: {
        if (hasAutoResized || connectionModel.count === 0) return
        const id = selectedDeviceId
        if (id === "") return
        const e = performanceStatsMap[id]
        if (e && e.frameWidth > 0 && e.frameHeight > 0) {
            const fw = e.frameWidth, fh = e.frameHeight
            Qt.callLater(function () { root.autoResizeToFit(fw, fh) })
        }
    }

    // ---- tab bar -----------------------------------------------------------------------------

    function revealTabBar() { tabBarExpanded = true; tabBarHideTimer.stop() }
    function scheduleTabBarHide() { if (!tabBarPinned) tabBarHideTimer.restart() }
    function toggleTabBarPin() {
        tabBarConfig.remoteTabBarPinned = !tabBarPinned
        if (tabBarPinned) revealTabBar()
        else if (!tabBarPointerActive) scheduleTabBarHide()
    }

    // ---- emergency stop and toasts -----------------------------------------------------------

    function toggleEmergencyStop() {
        if (emergencyStopActive) {
            if (trustController) trustController.deactivateEmergencyStop()
            emergencyStopActive = false
            toast.show(qsTr("Emergency stop deactivated"))
        } else {
            if (trustController) trustController.activateEmergencyStop("user_manual")
            emergencyStopActive = true
            toast.show(qsTr("Emergency stop activated - all AI operations halted"))
        }
    }

    // ---- file transfers ----------------------------------------------------------------------

    function transferRows() {
        const rows = []
        for (let i = 0; i < transferModel.count; ++i) rows.push(transferModel.get(i))
        return rows
    }
    function findTransferIndex(transferId) { return Logic.findTransferIndex(transferRows(), transferId) } // qmllint disable
    function findTransferByFilename(filename) { return Logic.findTransferByFilename(transferRows(), filename) } // qmllint disable
    function recountTransfers() {
        let n = 0
        for (let i = 0; i < transferModel.count; ++i) if (Logic.isActiveStatus(transferModel.get(i).status)) n += 1
        activeTransferCount = n
    }

    function startUploads(deviceId, urls) {
        if (!deviceId || !clientManager) return
        for (let i = 0; i < urls.length; ++i) {
            const url = urls[i]
            clientManager.startFileUpload(deviceId, url)
            transferModel.append({ transferId: "", deviceId: deviceId, filename: Logic.fileNameFromUrl(url),
                                   progress: 0, status: "uploading", errorMessage: "", direction: "upload", savePath: "" })
        }
        fileTransferDrawer.open()
    }

    function cancelTransfer(index) {
        if (index < 0 || index >= transferModel.count) return
        const row = transferModel.get(index)
        if (row.transferId !== "" && clientManager) {
            if (row.direction === "download") clientManager.cancelFileDownload(row.deviceId, row.transferId)
            else clientManager.cancelFileUpload(row.deviceId, row.transferId)
        }
        transferModel.setProperty(index, "status", "cancelled")
        transferModel.setProperty(index, "errorMessage", qsTr("Cancelled"))
    }

    function deleteDownloaded(index) {
        const row = transferModel.get(index)
        if (clientManager && clientManager.deleteDownloadedFile(row.savePath)) {
            transferModel.setProperty(index, "status", "deleted")
            transferModel.setProperty(index, "errorMessage", qsTr("File deleted"))
        }
    }

    function clearCompleted() {
        for (let i = transferModel.count - 1; i >= 0; --i)
            if (!Logic.isActiveStatus(transferModel.get(i).status)) transferModel.remove(i)
    }

    // ---- the client manager's signals --------------------------------------------------------

    Connections {
        target: root.clientManager
        ignoreUnknownSignals: true

        function onConnectionStateChanged(deviceId, state, hostInfo) {
            if (root.closingConnections[deviceId]) return
            root.updateConnectionState(deviceId, state, 0)
            if (state === "disconnected" || state === "failed") root.deferClose(deviceId)
        }
        function onConnectionRemoved(deviceId) {
            if (root.closingConnections[deviceId]) return
            root.deferClose(deviceId)
        }
        function onPerformanceStatsUpdated(deviceId, s) {
            const total = s.totalLatencyMs !== undefined ? Number(s.totalLatencyMs) : 0
            const rate = s.frameRate !== undefined ? Number(s.frameRate) : 0
            root.updateConnectionState(deviceId, "", total)
            const e = root.performanceStatsMap[deviceId]
            if (e && e.frameWidth > 0 && e.frameHeight > 0)
                root.updatePerformanceStats(deviceId, e.frameWidth, e.frameHeight, rate, total)
            const cur = root.performanceStatsMap[deviceId]
            if (cur) root.storeEntry(deviceId, Logic.statsMerge(cur, s, total))
        }
        function onHostCapabilitiesChanged(deviceId, sas, lock, file, privacy, virt) {
            const e = Object.assign({}, root.performanceStatsMap[deviceId] || Logic.defaultStats()) // qmllint disable
            e.supportsSendAttentionSequence = sas
            e.supportsLockWorkstation = lock
            e.supportsFileTransfer = file
            e.supportsPrivacyScreen = privacy
            e.supportsVirtualDisplay = virt
            root.storeEntry(deviceId, e)
        }
        function onVirtualDisplayStateChanged(deviceId, state) {
            const t = state ? state.type : ""
            if (t === "created" || t === "removed" || t === "removedAll") {
                root.clientManager.queryVirtualDisplays(deviceId)
            } else if (t === "state") {
                const m = Object.assign({}, root.virtualDisplayMap)
                m[deviceId] = state.displays || []
                root.virtualDisplayMap = m
                root.virtualDisplayVersion += 1
            } else if (t === "error") {
                console.warn("Virtual display error:", state.message)
            }
        }
        function onDisplayListChanged(deviceId, displays, activeDisplayIndex) {
            const m = Object.assign({}, root.displayListMap)
            m[deviceId] = { displays: displays, activeIndex: activeDisplayIndex }
            root.displayListMap = m
            root.displayListVersion += 1
        }
        function onRouteChanged(deviceId, routeInfo) {
            const e = root.performanceStatsMap[deviceId]
            if (e) root.storeEntry(deviceId, Logic.routeMerge(e, routeInfo || {})) // qmllint disable
        }
        function onClipboardReceived(deviceId, text) {
            if (root.tabIndexOf(deviceId) >= 0) clipboard.setRemoteText(text)
        }

        function onFileTransferProgress(deviceId, transferId, filename, bytesSent, totalBytes) {
            let i = root.findTransferIndex(transferId)
            if (i < 0) {
                i = root.findTransferByFilename(filename)
                if (i >= 0) transferModel.setProperty(i, "transferId", transferId)
            }
            if (i < 0) {
                transferModel.append({ transferId: transferId, deviceId: deviceId, filename: filename, progress: 0,
                                       status: "uploading", errorMessage: "", direction: "upload", savePath: "" })
                i = transferModel.count - 1
            }
            transferModel.setProperty(i, "progress", Logic.progressOf(bytesSent, totalBytes))
        }
        function onFileTransferComplete(deviceId, transferId, filename) {
            let i = root.findTransferIndex(transferId)
            if (i < 0) i = root.findTransferByFilename(filename)
            if (i >= 0) {
                transferModel.setProperty(i, "status", "complete")
                transferModel.setProperty(i, "progress", 1)
                if (transferModel.get(i).transferId === "") transferModel.setProperty(i, "transferId", transferId)
            }
            toast.show(qsTr("Upload complete: %1").arg(filename), TYToast.Type.Success)
        }
        function onFileTransferError(deviceId, transferId, errorMessage) {
            let i = root.findTransferIndex(transferId)
            if (i < 0) i = Logic.findUnclaimedUpload(root.transferRows()) // qmllint disable
            // The engine's report of a transfer the person cancelled: it stays "cancelled".
            if (i >= 0 && transferModel.get(i).status === "cancelled") return
            if (i >= 0) {
                transferModel.setProperty(i, "status", "error")
                transferModel.setProperty(i, "errorMessage", errorMessage)
                if (transferId !== "" && transferModel.get(i).transferId === "") transferModel.setProperty(i, "transferId", transferId)
            }
            toast.show(qsTr("Upload failed: %1").arg(errorMessage), TYToast.Type.Error)
        }
        function onFileDownloadStarted(deviceId, transferId, filename, totalBytes) {
            transferModel.append({ transferId: transferId, deviceId: deviceId, filename: filename, progress: 0,
                                   status: "downloading", errorMessage: "", direction: "download", savePath: "" })
            fileTransferDrawer.open()
        }
        function onFileDownloadProgress(deviceId, transferId, filename, bytesReceived, totalBytes) {
            const i = root.findTransferIndex(transferId)
            if (i >= 0) transferModel.setProperty(i, "progress", Logic.progressOf(bytesReceived, totalBytes)) // qmllint disable
        }
        function onFileDownloadComplete(deviceId, transferId, filename, savePath) {
            const i = root.findTransferIndex(transferId)
            if (i >= 0) {
                transferModel.setProperty(i, "status", "complete")
                transferModel.setProperty(i, "progress", 1)
                transferModel.setProperty(i, "savePath", savePath)
            }
            toast.show(qsTr("Download complete: %1").arg(filename), TYToast.Type.Success)
        }
        function onFileDownloadError(deviceId, transferId, errorMessage) {
            const i = root.findTransferIndex(transferId)
            if (i >= 0 && transferModel.get(i).status === "cancelled") return
            if (i >= 0) {
                transferModel.setProperty(i, "status", "error")
                transferModel.setProperty(i, "errorMessage", errorMessage)
            }
            toast.show(qsTr("Download failed: %1").arg(errorMessage), TYToast.Type.Error)
        }
    }

    Connections {
        target: root.trustController
        ignoreUnknownSignals: true
        function onTrustConfirmationRequested(confirmationId, deviceId, toolName, argumentsJson, riskLevel, reasons, timeoutSecs) {
            let args = {}
            try {
                const parsed = JSON.parse(argumentsJson)
                if (parsed !== null && typeof parsed === "object") args = parsed
            } catch (e) { }
            trustDialog.showConfirmation(confirmationId, deviceId, toolName, args, riskLevel, reasons, timeoutSecs)
        }
        function onTrustEmergencyStopActivated(reason) {
            root.emergencyStopActive = true
            // The stop cancelled every waiting confirmation; none of them can be answered any more.
            trustDialog.clearAll()
            toast.show(qsTr("Emergency stop activated: ") + reason)
        }
        function onTrustEmergencyStopDeactivated() {
            root.emergencyStopActive = false
            toast.show(qsTr("Emergency stop deactivated"))
        }
    }

    // Text copied here goes to the selected session, and so does the clipboard of the moment
    // when another session is selected.
    ClipboardBridge {
        id: clipboard
        onLocalTextChanged: function (text) {
            if (root.clientManager && root.selectedDeviceId !== "") root.clientManager.syncClipboard(root.selectedDeviceId, text)
        }
    }
    onSelectedDeviceIdChanged: {
        if (clientManager && selectedDeviceId !== "" && clipboard.text !== "") clientManager.syncClipboard(selectedDeviceId, clipboard.text)
    }

    onClosing: function (close) {
        close.accepted = true
        for (let i = 0; i < connectionModel.count; ++i)
            if (clientManager) clientManager.disconnectFromHost(connectionModel.deviceIdAt(i))
        connectionModel.clear()
    }

    // ---- children ----------------------------------------------------------------------------

    // The stored settings; a plain object with the same defaults where the settings model is not
    // part of the module.
    readonly property var tabBarConfig: tabBarConfigHolder.model
    QtObject {
        id: tabBarConfigHolder
        property var model: {
            try { return Qt.createQmlObject("import Tessaly 1.0; ConfigViewModel {}", root, "ConfigViewModel") }
            catch (e) { return fallbackConfig }
        }
    }
    QtObject { id: fallbackConfig; property bool remoteTabBarPinned: false; property bool remoteDesktopMiniMapVisible: true }

    SessionListModel { id: connectionModelObj }

    StackLayout {
        id: desktopStack
        anchors.fill: parent
        anchors.topMargin: root.tabBarPinned ? tabBar.height : 0
        currentIndex: root.currentTabIndex

        Repeater {
            id: desktopRepeater
            model: root.connectionModel
            delegate: Item {
                id: tabDelegate
                required property int index
                required property string deviceId
                required property string name
                required property string state
                readonly property bool isSelfConnection: root.localDeviceId !== "" && root.localDeviceId === deviceId
                property alias remoteDesktopView: view

                RemoteDesktopView {
                    id: view
                    anchors.fill: parent
                    deviceId: tabDelegate.deviceId
                    clientManager: root.clientManager
                    active: tabDelegate.index === root.currentTabIndex
                    inputEnabled: !tabDelegate.isSelfConnection
                    suppressRemoteCursor: root.tabBarPointerActive
                    showMiniMap: root.miniMapEnabled
                    function recordSize() {
                        if (frameWidth > 0 && frameHeight > 0) {
                            const e = root.getPerformanceStats(deviceId)
                            root.updatePerformanceStats(deviceId, frameWidth, frameHeight, e.frameRate, e.ping)
                        }
                    }
                    onFrameWidthChanged: recordSize()
                    onFrameHeightChanged: recordSize()
                    onFilesDropped: function (urls) { root.startUploads(tabDelegate.deviceId, urls) }
                }
            }
        }
    }

    Item {
        id: overlayLayer
        anchors.fill: parent

        FloatingToolButton {
            id: toolButton
            objectName: "toolButton"
            z: 1000
            x: root.width - width - Theme.spacingXLarge
            y: Theme.spacingXLarge + (root.tabBarShown ? tabBar.height : 0)
            visible: root.connectionModel.count > 0
            readonly property var entry: {
                root.statsVersion
                return root.selectedDeviceId !== "" ? root.getPerformanceStats(root.selectedDeviceId) : null
            }
            deviceId: root.selectedDeviceId
            clientManager: root.clientManager
            miniMapEnabled: root.miniMapEnabled
            emergencyStopActive: root.emergencyStopActive
            supportsSendAttentionSequence: !!entry && entry.supportsSendAttentionSequence === true
            supportsLockWorkstation: !!entry && entry.supportsLockWorkstation === true
            supportsFileTransfer: !!entry && entry.supportsFileTransfer === true
            supportsPrivacyScreen: !!entry && entry.supportsPrivacyScreen === true
            supportsVirtualDisplay: !!entry && entry.supportsVirtualDisplay === true
            virtualDisplays: { root.virtualDisplayVersion; return root.virtualDisplayMap[root.selectedDeviceId] || [] }
            displayList: { root.displayListVersion; const d = root.displayListMap[root.selectedDeviceId]; return d ? d.displays : [] }
            activeDisplayIndex: { root.displayListVersion; const d = root.displayListMap[root.selectedDeviceId]; return d ? d.activeIndex : -1 }
            videoInfo: entry
            desktopView: root.selectedView
            activeTransferCount: root.activeTransferCount

            onDisconnectRequested: function (deviceId) {
                const i = root.tabIndexOf(deviceId)
                if (i >= 0) root.closeConnection(i)
            }
            onEmergencyStopRequested: root.toggleEmergencyStop()
            onFitToRemoteDesktopRequested: {
                const e = root.getPerformanceStats(root.selectedDeviceId)
                if (e.frameWidth > 0 && e.frameHeight > 0) root.resizeToFit(e.frameWidth, e.frameHeight)
            }
            onToggleVideoStats: root.showVideoStats = !root.showVideoStats
            onMiniMapEnabledRequested: function (enabled) { tabBarConfig.remoteDesktopMiniMapVisible = enabled }
            onShowToast: function (message, toastType) { toast.show(message, toastType) }
            onUploadFileRequested: fileDialog.open()
            onDownloadFileRequested: {
                if (root.selectedDeviceId !== "" && root.clientManager) root.clientManager.startFileDownload(root.selectedDeviceId)
            }
            onShowTransferPanelRequested: fileTransferDrawer.open()
        }

        VideoStatsOverlay {
            id: videoStatsOverlay
            objectName: "videoStatsOverlay"
            z: 999
            x: Theme.spacingMedium
            y: Theme.spacingMedium
            visible: root.showVideoStats && root.connectionModel.count > 0
            stats: {
                root.statsVersion
                return root.selectedDeviceId !== "" ? root.getPerformanceStats(root.selectedDeviceId) : null
            }
        }
    }

    TrustConfirmationDialog {
        id: trustDialog
        objectName: "trustDialog"
        onApproved: function (id, reason) { if (root.trustController) root.trustController.resolveConfirmation(id, true, reason) }
        onRejected: function (id, reason) { if (root.trustController) root.trustController.resolveConfirmation(id, false, reason) }
    }

    Rectangle {
        id: tabBarRevealHotspot
        z: 2001
        width: 48; height: 10; radius: 5
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        visible: !root.tabBarPinned && !root.tabBarExpanded
        color: "#99000000"
        border.width: 1
        border.color: "#80ffffff"
        Text {
            anchors.centerIn: parent
            text: FluentIconGlyph.chevronDownGlyph
            font.family: "Segoe Fluent Icons"
            font.pixelSize: 8
            color: "#ffffffff"
        }
        HoverHandler {
            id: tabBarRevealHover
            onHoveredChanged: hovered ? root.revealTabBar() : root.scheduleTabBarHide()
        }
    }

    RemoteTabBar {
        id: tabBar
        objectName: "tabBar"
        z: 2000
        width: parent.width
        height: implicitHeight
        y: root.tabBarShown ? 0 : -height
        enabled: root.tabBarShown
        Behavior on y { NumberAnimation { duration: Theme.animationDurationMedium; easing.type: Easing.OutCubic } }
        pinned: root.tabBarPinned
        connectionModel: root.connectionModel
        currentIndex: root.currentTabIndex
        performanceStatsMap: root.performanceStatsMap
        statsVersion: root.statsVersion
        onTabClicked: function (index) { root.currentTabIndex = index }
        onTabCloseRequested: function (index) { root.closeConnection(index) }
        onPinToggled: root.toggleTabBarPin()
        onNewTabRequested: console.log("New tab requested")
        HoverHandler {
            id: tabBarHover
            onHoveredChanged: hovered ? root.revealTabBar() : root.scheduleTabBarHide()
        }
    }

    Timer {
        id: tabBarHideTimer
        interval: 700
        onTriggered: if (!root.tabBarPinned && !root.tabBarPointerActive) root.tabBarExpanded = false
    }

    FileDialog {
        id: fileDialog
        title: qsTr("Select Files to Upload")
        fileMode: FileDialog.OpenFiles
        // Qt ships no Chinese texts for its own dialog: the labels it lets us set are ours.
        acceptLabel: qsTr("Upload")
        rejectLabel: qsTr("Cancel")
        nameFilters: [qsTr("All files (*)")]
        onAccepted: root.startUploads(root.selectedDeviceId, selectedFiles)
    }

    ListModel {
        id: transferModel
        objectName: "transferModel"
        onCountChanged: root.recountTransfers()
        onDataChanged: root.recountTransfers()
    }

    TYDrawer {
        id: fileTransferDrawer
        objectName: "fileTransferDrawer"
        edge: Qt.RightEdge
        width: 360
        title: qsTr("File Transfers") + (root.activeTransferCount > 0 ? " (" + root.activeTransferCount + ")" : "")

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            TYEmptyState {
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: transferModel.count === 0
                iconSource: FluentIconGlyph.sortGlyph
                title: qsTr("No Transfers")
                description: qsTr("Use the menu to upload or download files")
            }

            ListView {
                id: transferList
                objectName: "transferList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: transferModel.count > 0
                clip: true
                spacing: 2
                model: transferModel
                delegate: Rectangle {
                    id: rowItem
                    required property int index
                    required property string transferId
                    required property string deviceId
                    required property string filename
                    required property real progress
                    required property string status
                    required property string errorMessage
                    required property string direction
                    required property string savePath
                    readonly property bool isActive: status === "uploading" || status === "downloading"
                    readonly property bool hasFileActions: status === "complete" && direction === "download" && savePath !== ""
                    width: ListView.view.width
                    height: rowColumn.implicitHeight + 2 * Theme.spacingMedium
                    radius: Theme.radiusSmall
                    color: rowHover.hovered ? Theme.surfaceHover : "transparent"
                    HoverHandler { id: rowHover }

                    ColumnLayout {
                        id: rowColumn
                        anchors.fill: parent
                        anchors.margins: Theme.spacingMedium
                        spacing: Theme.spacingSmall
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingSmall
                            Text {
                                text: rowItem.direction === "download" ? FluentIconGlyph.downloadGlyph : FluentIconGlyph.uploadGlyph
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: Theme.iconSizeMedium
                                color: rowItem.status === "complete" ? Theme.success
                                       : (rowItem.status === "error" || rowItem.status === "cancelled") ? Theme.error : Theme.primary
                            }
                            Text {
                                Layout.fillWidth: true
                                textFormat: Text.PlainText
                                text: rowItem.filename
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeMedium
                                color: Theme.text
                                elide: Text.ElideMiddle
                            }
                            Text {
                                objectName: "percentText"
                                visible: rowItem.isActive
                                text: Logic.percentText(rowItem.progress) // qmllint disable
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                            }
                            TYIconButton {
                                objectName: "cancelTransferButton"
                                visible: rowItem.isActive
                                iconSource: FluentIconGlyph.cancelGlyph
                                buttonSize: TYIconButton.Size.Small
                                buttonStyle: TYIconButton.Style.Transparent
                                onClicked: root.cancelTransfer(rowItem.index)
                            }
                            Row {
                                visible: rowItem.hasFileActions
                                spacing: 2
                                TYIconButton { iconSource: FluentIconGlyph.openFileGlyph; buttonSize: TYIconButton.Size.Small
                                               buttonStyle: TYIconButton.Style.Transparent; toolTipText: qsTr("Open File")
                                               onClicked: if (root.clientManager) root.clientManager.openDownloadedFile(rowItem.savePath) }
                                TYIconButton { iconSource: FluentIconGlyph.folderOpenGlyph; buttonSize: TYIconButton.Size.Small
                                               buttonStyle: TYIconButton.Style.Transparent; toolTipText: qsTr("Open Folder")
                                               onClicked: if (root.clientManager) root.clientManager.openContainingFolder(rowItem.savePath) }
                                TYIconButton { iconSource: FluentIconGlyph.deleteGlyph; buttonSize: TYIconButton.Size.Small
                                               buttonStyle: TYIconButton.Style.Transparent; toolTipText: qsTr("Delete File")
                                               onClicked: root.deleteDownloaded(rowItem.index) }
                            }
                            Text {
                                visible: rowItem.status === "complete" && !rowItem.hasFileActions
                                text: FluentIconGlyph.checkMarkGlyph
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: 14
                                color: Theme.success
                            }
                            Text {
                                visible: rowItem.status === "error" || rowItem.status === "cancelled" || rowItem.status === "deleted"
                                text: rowItem.status === "deleted" ? FluentIconGlyph.deleteGlyph : FluentIconGlyph.errorGlyph
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: 14
                                color: rowItem.status === "deleted" ? Theme.textSecondary : Theme.error
                            }
                        }
                        TYProgressBar {
                            Layout.fillWidth: true
                            visible: rowItem.isActive
                            from: 0; to: 1
                            value: rowItem.progress
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: (rowItem.status === "error" || rowItem.status === "cancelled" || rowItem.status === "deleted")
                                     && rowItem.errorMessage !== ""
                            textFormat: Text.PlainText
                            text: rowItem.errorMessage
                            font.pixelSize: Theme.fontSizeSmall
                            color: rowItem.status === "deleted" ? Theme.textSecondary : Theme.error
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                visible: transferModel.count > 0
                color: Theme.surfaceVariant
                TYButton {
                    anchors.centerIn: parent
                    objectName: "clearCompletedButton"
                    text: qsTr("Clear Completed")
                    onClicked: root.clearCompleted()
                }
            }
        }
    }

    // In the window's overlay, above every popup: the transfer drawer's dim layer covered it.
    TYToast {
        id: toast
        objectName: "toast"
        parent: T.Overlay.overlay
        z: 9999
    }
}
