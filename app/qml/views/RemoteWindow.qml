pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls.Basic as Controls
import QtQuick.Templates as T
import QtQuick.Dialogs
import QtCore
import Tessaly 1.0
import "../tessalycomponent/RemoteLogic.js" as Logic
// Qt 6.4's qmllint loses the type of the script import (and takes Qt.callLater for a property) in
// some expressions; the lines marked "qmllint disable" are those, not faults.

// The one window with a tab per outgoing remote session. It keeps no connection logic: the
// client manager owns the connections; the session model (one row per tab, with its state,
// statistics, displays and capabilities) and the transfer model follow its signals, and the
// window lays them out and passes the person's requests on.
SessionWindow {
    id: root

    property var clientManager: null
    property string localDeviceId: ""
    readonly property alias connectionModel: sessionModel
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
    readonly property int activeTransferCount: transferModel.activeCount
    // The main controller, which answers the confirmations; the main window hands it over.
    property var trustController: null

    readonly property string selectedDeviceId: {
        connectionModel.count
        return currentTabIndex >= 0 && currentTabIndex < connectionModel.count ? connectionModel.deviceIdAt(currentTabIndex) : ""
    }
    // The selected tab's delegate: its view, and the session model's roles of its row.
    readonly property var selectedTab: {
        desktopRepeater.count
        return currentTabIndex >= 0 && currentTabIndex < desktopRepeater.count ? desktopRepeater.itemAt(currentTabIndex) : null
    }
    readonly property var selectedView: selectedTab ? selectedTab.remoteDesktopView : null
    // A dialog of this window is up (the confirmation, the upload dialog, the transfer drawer):
    // the desk behind it takes no keys or pointer input.
    readonly property bool modalShown: trustDialog.showing || fileDialog.visible || fileTransferDrawer.visible
    // When the last dialog goes, the keyboard goes back to the selected desk.
    onModalShownChanged: if (!modalShown && selectedView) selectedView.forceActiveFocus()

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
        // A session under way before its tab opened: the model takes its state and the host's
        // capabilities from the client manager's record.
        connectionModel.addConnection(deviceId)
        currentTabIndex = connectionModel.count - 1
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
        connectionModel.removeConnection(index)
        if (currentTabIndex >= connectionModel.count) currentTabIndex = Math.max(0, connectionModel.count - 1)
        // The close comes after the caller's disconnect of this device, on the next turn.
        if (connectionModel.count === 0) Qt.callLater(function () { if (connectionModel.count === 0) root.close() }) // qmllint disable
    }

    function tabIndexOf(deviceId) { return connectionModel.indexOf(deviceId) }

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

    // The first frame size of a session fits the window to the selected session, once.
    function fitToSelectedSession() {
        if (hasAutoResized || connectionModel.count === 0) return
        const id = selectedDeviceId
        if (id === "") return
        const e = connectionModel.statisticsOf(id)
        if (e.frameWidth > 0 && e.frameHeight > 0) {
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

    function startUploads(deviceId, urls) {
        if (!deviceId || !clientManager) return
        for (let i = 0; i < urls.length; ++i) {
            const url = urls[i]
            clientManager.transfers.startFileUpload(deviceId, url)
            transferModel.addUpload(deviceId, Logic.fileNameFromUrl(url))
        }
        fileTransferDrawer.open()
    }

    // A row the engine has not named yet is only marked: the model holds its cancel until it is.
    function cancelTransfer(index) {
        if (index < 0 || index >= transferModel.count) return
        const row = transferModel.get(index)
        if (row.transferId !== "" && clientManager) {
            if (row.direction === "download") clientManager.transfers.cancelFileDownload(row.deviceId, row.transferId)
            else clientManager.transfers.cancelFileUpload(row.deviceId, row.transferId)
        }
        transferModel.markCancelled(index, qsTr("Cancelled"))
    }

    function deleteDownloaded(index) {
        const row = transferModel.get(index)
        if (clientManager && clientManager.transfers.deleteDownloadedFile(row.savePath))
            transferModel.markDeleted(index, qsTr("File deleted"))
    }

    function clearCompleted() { transferModel.clearFinished() }

    // ---- the client manager's signals --------------------------------------------------------

    Connections {
        target: root.clientManager
        ignoreUnknownSignals: true

        function onConnectionStateChanged(deviceId, state, hostInfo) {
            if (root.closingConnections[deviceId]) return
            if (state === "disconnected" || state === "failed") root.deferClose(deviceId)
        }
        function onConnectionRemoved(deviceId) {
            if (root.closingConnections[deviceId]) return
            root.deferClose(deviceId)
        }
        // The session model keeps the list a "state" report carries; a change asks for it.
        function onVirtualDisplayStateChanged(deviceId, state) {
            const t = state ? state.type : ""
            if (t === "created" || t === "removed" || t === "removedAll") root.clientManager.controls.queryVirtualDisplays(deviceId)
            else if (t === "error") console.warn("Virtual display error:", state.message)
        }
        function onClipboardReceived(deviceId, text) {
            if (root.tabIndexOf(deviceId) >= 0) clipboard.setRemoteText(text)
        }
    }

    Connections {
        target: root.connectionModel
        function onFrameSizeChanged() { root.fitToSelectedSession() }
    }

    Connections {
        target: transferModel
        function onTransferCompleted(direction, filename) {
            toast.show((direction === "download" ? qsTr("Download complete: %1") : qsTr("Upload complete: %1")).arg(filename),
                       TYToast.Type.Success)
        }
        function onTransferFailed(direction, errorMessage) {
            toast.show((direction === "download" ? qsTr("Download failed: %1") : qsTr("Upload failed: %1")).arg(errorMessage),
                       TYToast.Type.Error)
        }
        function onDownloadStarted() { fileTransferDrawer.open() }
        // An upload cancelled before the engine named it: the cancel goes now that it has an ID.
        function onCancelDue(direction, deviceId, transferId) {
            if (!root.clientManager) return
            if (direction === "download") root.clientManager.transfers.cancelFileDownload(deviceId, transferId)
            else root.clientManager.transfers.cancelFileUpload(deviceId, transferId)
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

    // The stored settings the tab bar's pin and the mini map follow.
    readonly property ConfigViewModel tabBarConfig: ConfigViewModel {}

    SessionListModel {
        id: sessionModel
        clientManager: root.clientManager
    }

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
                required property var statistics
                required property var displays
                required property int activeDisplayIndex
                required property var virtualDisplays
                required property bool supportsSendAttentionSequence
                required property bool supportsLockWorkstation
                required property bool supportsFileTransfer
                required property bool supportsPrivacyScreen
                required property bool supportsVirtualDisplay
                readonly property bool isSelfConnection: root.localDeviceId !== "" && root.localDeviceId === deviceId
                property alias remoteDesktopView: view

                RemoteDesktopView {
                    id: view
                    anchors.fill: parent
                    deviceId: tabDelegate.deviceId
                    clientManager: root.clientManager
                    active: tabDelegate.index === root.currentTabIndex
                    inputEnabled: !tabDelegate.isSelfConnection && !root.modalShown
                    suppressRemoteCursor: root.tabBarPointerActive
                    showMiniMap: root.miniMapEnabled
                    onFrameWidthChanged: root.connectionModel.recordFrameSize(tabDelegate.deviceId, frameWidth, frameHeight)
                    onFrameHeightChanged: root.connectionModel.recordFrameSize(tabDelegate.deviceId, frameWidth, frameHeight)
                    onFilesDropped: function (urls) { root.startUploads(tabDelegate.deviceId, urls) }
                    onSessionMenuRequested: toolButton.openMenuByKeyboard()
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
            readonly property var session: root.selectedTab
            deviceId: root.selectedDeviceId
            clientManager: root.clientManager
            miniMapEnabled: root.miniMapEnabled
            emergencyStopActive: root.emergencyStopActive
            supportsSendAttentionSequence: !!session && session.supportsSendAttentionSequence
            supportsLockWorkstation: !!session && session.supportsLockWorkstation
            supportsFileTransfer: !!session && session.supportsFileTransfer
            supportsPrivacyScreen: !!session && session.supportsPrivacyScreen
            supportsVirtualDisplay: !!session && session.supportsVirtualDisplay
            virtualDisplays: session ? session.virtualDisplays : []
            displayList: session ? session.displays : []
            activeDisplayIndex: session ? session.activeDisplayIndex : -1
            videoInfo: session ? session.statistics : null
            desktopView: root.selectedView
            activeTransferCount: root.activeTransferCount

            onDisconnectRequested: function (deviceId) {
                const i = root.tabIndexOf(deviceId)
                if (i >= 0) root.closeConnection(i)
            }
            onEmergencyStopRequested: root.toggleEmergencyStop()
            onFitToRemoteDesktopRequested: {
                const e = root.connectionModel.statisticsOf(root.selectedDeviceId)
                if (e.frameWidth > 0 && e.frameHeight > 0) root.resizeToFit(e.frameWidth, e.frameHeight)
            }
            onToggleVideoStats: root.showVideoStats = !root.showVideoStats
            onMiniMapEnabledRequested: function (enabled) { tabBarConfig.remoteDesktopMiniMapVisible = enabled }
            onShowToast: function (message, toastType) { toast.show(message, toastType) }
            onUploadFileRequested: fileDialog.open()
            onDownloadFileRequested: {
                if (root.selectedDeviceId !== "" && root.clientManager) root.clientManager.transfers.startFileDownload(root.selectedDeviceId)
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
            stats: root.selectedTab ? root.selectedTab.statistics : null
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
        // It opens in the home folder, then where the last upload was picked.
        currentFolder: StandardPaths.standardLocations(StandardPaths.HomeLocation)[0]
        onAccepted: {
            root.startUploads(root.selectedDeviceId, selectedFiles)
            if (selectedFiles.length > 0)
                currentFolder = Logic.folderOfUrl(String(selectedFiles[0])) // qmllint disable
        }
        onVisibleChanged: if (visible) uploadTabOrder.restart()
    }

    // Qt's own file dialog (drawn in QML where the desktop offers none) lays out its file list
    // before its folder bar and its footer, so Tab runs folder bar -> footer and the list is
    // reached only backwards. Once it shows (the keyboard is then in its list), the list moves
    // between the two in the focus chain: folder bar, list, filter, buttons.
    Timer {
        id: uploadTabOrder
        interval: 20
        repeat: true
        property int tries: 0
        onRunningChanged: if (running) tries = 0
        onTriggered: {
            if (root.orderUploadDialogTabs() || ++tries >= 50)
                stop()
        }
    }

    function orderUploadDialogTabs() {
        let list = root.activeFocusItem
        while (list && list.objectName !== "fileDialogListView")
            list = list.parent
        if (!list || !list.parent)
            return false
        const page = list.parent
        const footer = page.footer
        list.activeFocusOnTab = true
        let listAt = -1, headerAt = -1
        for (let i = 0; i < page.children.length; ++i) {
            if (page.children[i] === list) listAt = i
            else if (page.children[i] === page.header) headerAt = i
        }
        if (footer && listAt < headerAt) {
            const focused = root.activeFocusItem
            // Re-parenting puts an item last among its siblings: the list, then the footer.
            list.parent = null
            list.parent = page
            footer.parent = null
            footer.parent = page
            if (focused)
                focused.forceActiveFocus()
        }
        return true
    }

    TransferListModel {
        id: transferModel
        objectName: "transferModel"
        clientManager: root.clientManager
    }

    TYDrawer {
        id: fileTransferDrawer
        objectName: "fileTransferDrawer"
        closeButtonName: qsTr("Close")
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
                                               onClicked: if (root.clientManager) root.clientManager.transfers.openDownloadedFile(rowItem.savePath) }
                                TYIconButton { iconSource: FluentIconGlyph.folderOpenGlyph; buttonSize: TYIconButton.Size.Small
                                               buttonStyle: TYIconButton.Style.Transparent; toolTipText: qsTr("Open Folder")
                                               onClicked: if (root.clientManager) root.clientManager.transfers.openContainingFolder(rowItem.savePath) }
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
