pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tessaly

// The root window: the account area, the four pages behind the side navigation, the status
// bar, the window-wide toast and dialogs, and the one session window it opens on demand.
// Closing it hides it to the tray; the tray's "Quit" ends the program.
Window {
    id: root

    width: 1180
    height: 760
    minimumWidth: 960
    minimumHeight: 640
    visible: true
    title: "Palvane"
    color: Theme.background

    // The application's one MainController, made with its dependencies by the start; untyped,
    // as the pages take it, so that the window tests can hand in a stand-in.
    required property var mainController
    // The session window's component; tests point it elsewhere.
    property url remoteWindowUrl: Qt.resolvedUrl("RemoteWindow.qml")
    property var remoteWindow: null
    readonly property string appVersion: Qt.application.version
    readonly property var authManager: mainController.authManager
    readonly property var presetManager: mainController.presetManager
    readonly property bool loggedIn: authManager ? authManager.isLoggedIn : false
    property alias toast: toast
    property alias navigation: navigation
    property alias loginDialog: loginDialog
    property alias userMenu: userMenu
    property alias mcpPopup: mcpPopup
    property alias upgradeDialog: upgradeDialog
    property alias serverErrorDialog: serverErrorDialog
    property alias authorizationDialog: authorizationDialog

    Component.onCompleted: mainController.initialize()
    Component.onDestruction: {
        if (remoteWindow)
            remoteWindow.destroy()
        mainController.shutdown()
    }

    onClosing: function (close) {
        // Where the desktop offers no tray the window could not come back: then closing quits.
        if (SystemTrayManager.available === false) {
            SystemTrayManager.quit()
            return
        }
        close.accepted = false
        root.hide()
        SystemTrayManager.minimizeToTray()
    }

    Connections {
        target: SystemTrayManager
        function onShowWindowRequested() {
            root.show()
            root.raise()
            root.requestActivate()
        }
    }

    // ---- sessions -------------------------------------------------------------------------

    function normalizedDeviceId(text) {
        return String(text === undefined || text === null ? "" : text).replace(/\s+/g, "")
    }

    // Starts a connection to a remote device, or shows its tab when it is already connected.
    function connectToDevice(deviceId, accessCode) {
        var id = normalizedDeviceId(deviceId)
        var code = String(accessCode === undefined || accessCode === null ? "" : accessCode).trim()
        if (id === "") {
            toast.show(qsTr("Enter the device ID of the remote device."), TYToast.Type.Warning)
            return false
        }
        if (code === "") {
            toast.show(qsTr("Enter the access code of the remote device."), TYToast.Type.Warning)
            return false
        }
        var connected = mainController.clientManager.connectedDeviceIds
        if (connected.indexOf(id) >= 0) {
            toast.show(qsTr("Already connected to %1").arg(id), TYToast.Type.Info)
            showRemoteWindow(id)
            return true
        }
        toast.show(qsTr("Connecting to %1...").arg(id), TYToast.Type.Info)
        // The controller saves the device with its code once the connection is up.
        mainController.connectAndSaveDevice(id, code)
        showRemoteWindow(id)
        return true
    }

    // Opens the session window (creating it when there is none) on the device's tab.
    function showRemoteWindow(deviceId) {
        if (!remoteWindow) {
            var component = Qt.createComponent(remoteWindowUrl)
            if (component.status !== Component.Ready) {
                console.warn("MainWindow: cannot create the remote window:", component.errorString())
                toast.show(qsTr("Failed to open the remote window"), TYToast.Type.Error)
                return false
            }
            var created = component.createObject(null, {
                "clientManager": mainController.clientManager,
                "localDeviceId": mainController.deviceId,
                "trustController": mainController
            })
            if (!created) {
                toast.show(qsTr("Failed to open the remote window"), TYToast.Type.Error)
                return false
            }
            // A closed session window goes away whole: kept hidden, it would keep its memory and
            // keep answering the controller's signals (confirmations drawn by a window nobody sees).
            created.closing.connect(function () {
                if (root.remoteWindow === created)
                    root.remoteWindow = null
                created.destroy()
            })
            // Transfers cut off by the end of a session are told here too: the session window
            // closes with its last session.
            if (created.transfers) {
                created.transfers.transfersInterrupted.connect(function (deviceId) {
                    toast.show(qsTr("File transfers with %1 failed: the session ended").arg(deviceId), TYToast.Type.Error)
                })
            }
            remoteWindow = created
        }
        var index = remoteWindow.connectionModel.indexOf(deviceId)
        if (index >= 0)
            remoteWindow.currentTabIndex = index
        else
            remoteWindow.addConnection(deviceId)
        remoteWindow.show()
        remoteWindow.raise()
        remoteWindow.requestActivate()
        return true
    }

    // Removes the device's tab; with needDisconnect the session window ends the connection too.
    function closeRemoteWindowTab(deviceId, needDisconnect) {
        if (!remoteWindow)
            return false
        var index = remoteWindow.connectionModel.indexOf(deviceId)
        if (index < 0)
            return false
        remoteWindow.closeConnection(index, needDisconnect === undefined ? true : needDisconnect)
        return true
    }

    function disconnectFromRemoteHost(deviceId) {
        if (!closeRemoteWindowTab(deviceId, true))
            mainController.disconnectFromRemoteHost(deviceId)
    }

    function openWebClientPage(path) {
        var base = presetManager ? presetManager.webclientUrl : ""
        if (!base) {
            toast.show(qsTr("The web client address is not available yet."), TYToast.Type.Warning)
            return false
        }
        var url = String(base).replace(/\/+$/, "") + (path || "")
        if (!LinkPolicy.open(url)) {
            toast.show(qsTr("This link cannot be opened."), TYToast.Type.Warning)
            return false
        }
        return true
    }

    Connections {
        target: root.mainController
        function onRequestShowRemoteWindow(deviceId) {
            root.showRemoteWindow(deviceId)
        }
        function onInitializationFailed(error) {
            toast.show(qsTr("Initialization failed: ") + error, TYToast.Type.Error)
        }
        function onForceUpgradeRequired(minVersion) {
            upgradeDialog.minVersion = minVersion
            upgradeDialog.show()
            root.focusBoxButton(upgradeDialog, "okButton")
        }
        function onPresetLoadFailed(error) {
            serverErrorDialog.detailMessage = error
            serverErrorDialog.show()
            root.focusBoxButton(serverErrorDialog, "okButton")
        }
    }

    Connections {
        target: root.mainController.clientManager
        function onErrorOccurred(deviceId, code, message) {
            if (deviceId !== "")
                root.closeRemoteWindowTab(deviceId, false)
            toast.show(qsTr("Error: ") + message, TYToast.Type.Error)
            // The connect raised the session window; with other sessions open it stays, and
            // would cover the error: the window that tells it comes to the front.
            if (deviceId !== "" && root.remoteWindow && root.remoteWindow.visible) {
                root.raise()
                root.requestActivate()
            }
        }
    }

    // Incoming sessions that ask for permission are answered one at a time, oldest first (the
    // host manager's queue).
    readonly property var authorizationQueue: mainController.hostManager
                                              ? mainController.hostManager.authorizationQueue.requests : []

    function nextAuthorization() {
        var queue = mainController.hostManager ? mainController.hostManager.authorizationQueue : null
        if (authorizationDialog.showing || !queue || queue.count === 0)
            return
        var request = queue.first()
        authorizationDialog.connectionId = request.connectionId
        authorizationDialog.message = qsTr("%1 (%2) wants to control this device. Allow it?")
            .arg(request.username !== "" ? request.username : qsTr("Someone"))
            .arg(request.ip !== "" ? request.ip : qsTr("unknown address"))
        authorizationDialog.show()
        focusBoxButton(authorizationDialog, "noButton")
    }

    Connections {
        target: root.mainController.hostManager ? root.mainController.hostManager.authorizationQueue : null
        function onRequestsChanged() {
            root.nextAuthorization()
        }
    }

    function answerAuthorization(allowed) {
        if (mainController.hostManager)
            mainController.hostManager.authorizationQueue.answer(authorizationDialog.connectionId, allowed)
        authorizationDialog.hide()
        // The message box hides itself after this handler; the next request follows that.
        // Qt 6.4 reads Qt.callLater as a property (a tooling gap, not a fault):
        Qt.callLater(nextAuthorization) // qmllint disable
    }

    Connections {
        target: root.mainController.hostManager
        function onAuthorizationRequested() {
            // QML hears of the signal before the queue takes the request in: the window comes up
            // here, and the queue's change (above) asks.
            root.show()
            root.raise()
            root.nextAuthorization()
        }
        function onNativeMessagingProtocolMismatch(hostVersion, qtVersion) {
            toast.show(qsTr("The remote-desktop engine speaks protocol version %1, this application %2. Please update.")
                       .arg(hostVersion).arg(qtVersion), TYToast.Type.Warning)
        }
    }

    // A change asked of the cloud (remarks, favourites, bound devices) is told once the cloud
    // answered: what was done, or what failed and why.
    Connections {
        target: root.mainController.cloudDeviceManager
        function onRequestFinished(operation, deviceId, ok, error) {
            var texts = {
                "setDeviceRemark": [qsTr("Remark saved"), qsTr("The remark could not be saved: %1")],
                "updateFavorite": [qsTr("Remark saved"), qsTr("The remark could not be saved: %1")],
                "unbindDevice": [qsTr("Device removed"), qsTr("The device could not be removed: %1")],
                "addFavorite": [qsTr("Added to favorites"), qsTr("The device could not be added to favorites: %1")],
                "removeFavorite": [qsTr("Removed from favorites"),
                                   qsTr("The device could not be removed from favorites: %1")]
            }
            var pair = texts[operation]
            if (!pair)
                return
            if (ok)
                toast.show(pair[0], operation === "removeFavorite" || operation === "unbindDevice"
                           ? TYToast.Type.Info : TYToast.Type.Success)
            else
                toast.show(pair[1].arg(error), TYToast.Type.Error)
        }
    }

    Connections {
        target: root.authManager
        function onLoginSuccess() {
            toast.show(qsTr("Logged in"), TYToast.Type.Success)
        }
        function onLoggedOut() {
            toast.show(qsTr("Logged out"), TYToast.Type.Info)
        }
    }

    // ---- keyboard --------------------------------------------------------------------------

    Shortcut { sequence: "Ctrl+1"; onActivated: navigation.currentIndex = 0 }
    Shortcut { sequence: "Ctrl+2"; onActivated: navigation.currentIndex = 1 }
    Shortcut { sequence: "Ctrl+3"; onActivated: navigation.currentIndex = 2 }
    Shortcut { sequence: "Ctrl+4"; onActivated: navigation.currentIndex = 3 }
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: root.loggedIn ? userMenu.open() : loginDialog.show()
    }
    // Not over the login dialog: the popup would take the keyboard from the half-typed login.
    Shortcut { sequence: "Ctrl+M"; enabled: !loginDialog.showing; onActivated: mcpPopup.open() }

    // The message boxes by keyboard: Escape dismisses (an incoming request is refused), Return
    // confirms the upgrade and server-error boxes. Return never allows an incoming session.
    Shortcut {
        // Qt 6.4 does not know the StandardKey enumeration (a tooling gap, not a fault):
        sequences: [StandardKey.Cancel] // qmllint disable
        enabled: authorizationDialog.showing || upgradeDialog.showing || serverErrorDialog.showing
        onActivated: {
            if (authorizationDialog.showing)
                root.answerAuthorization(false)
            else if (upgradeDialog.showing)
                upgradeDialog.hide()
            else
                serverErrorDialog.hide()
        }
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: !authorizationDialog.showing && (upgradeDialog.showing || serverErrorDialog.showing)
        onActivated: {
            if (upgradeDialog.showing) {
                upgradeDialog.hide()
                root.openWebClientPage("/download")
            } else {
                serverErrorDialog.hide()
            }
        }
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // Puts the keyboard on a button of a message box once it shows, so Tab and Space work there.
    function focusBoxButton(box, name) {
        // Qt 6.4 reads Qt.callLater as a property (a tooling gap, not a fault):
        Qt.callLater(function () { // qmllint disable
            var button = findNamed(box, name)
            if (button && box.showing)
                button.forceActiveFocus()
        })
    }

    // ---- layout ----------------------------------------------------------------------------

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TYAnnouncementBar {
            id: announcementBar
            objectName: "announcementBar"
            Layout.fillWidth: true
            text: root.presetManager ? LinkPolicy.safeStyledText(root.presetManager.announcement) : ""
            visible: text !== ""
            onLinkActivated: function (link) {
                if (!LinkPolicy.open(link))
                    toast.show(qsTr("This link cannot be opened."), TYToast.Type.Warning)
            }
        }

        TYNavigationView {
            id: navigation
            objectName: "navigation"
            Layout.fillWidth: true
            Layout.fillHeight: true
            isExpanded: true
            collapsedWidth: 48
            expandedWidth: 200
            menuItems: [
                { "icon": FluentIconGlyph.remoteGlyph, "text": qsTr("Remote Control") },
                { "icon": FluentIconGlyph.contactInfoGlyph, "text": qsTr("Device List") },
                { "icon": FluentIconGlyph.settingsGlyph, "text": qsTr("Settings") },
                { "icon": FluentIconGlyph.infoGlyph, "text": qsTr("About") }
            ]
            showFooter: presetLinks.count > 0

            header: Item {
                id: accountArea
                width: parent ? parent.width : 200
                height: 72

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: Theme.spacingXSmall
                    radius: Theme.radiusSmall
                    color: accountMouse.containsMouse || accountFocus.activeFocus ? Theme.surfaceHover : "transparent"
                    border.width: accountFocus.activeFocus ? 2 : 0
                    border.color: Theme.primary
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingMedium
                    anchors.rightMargin: Theme.spacingMedium
                    spacing: Theme.spacingSmall

                    TYAvatar {
                        avatarSize: TYAvatar.Size.Medium
                        name: root.loggedIn ? root.authManager.username : "?"
                        backgroundColor: root.loggedIn ? Theme.primary : Theme.surfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        visible: navigation.isExpanded
                        Text {
                            textFormat: Text.PlainText
                            objectName: "accountName"
                            Layout.fillWidth: true
                            text: root.loggedIn ? root.authManager.username : qsTr("Not logged in")
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeMedium
                            font.weight: Theme.fontWeightDemiBold
                            elide: Text.ElideRight
                        }
                        Text {
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: root.loggedIn ? "v" + root.appVersion : qsTr("Click to log in")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            elide: Text.ElideRight
                        }
                    }
                }

                FocusScope {
                    id: accountFocus
                    objectName: "accountButton"
                    anchors.fill: parent
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: root.loggedIn ? qsTr("Account") : qsTr("Log in")
                    Keys.onReturnPressed: root.activateAccount()
                    Keys.onEnterPressed: root.activateAccount()
                    Keys.onSpacePressed: root.activateAccount()
                }
                MouseArea {
                    id: accountMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.activateAccount()
                }

                TYMenu {
                    id: userMenu
                    objectName: "userMenu"
                    accessibleName: qsTr("Account")
                    y: accountArea.height
                    x: Theme.spacingSmall
                    // Opened by Ctrl+L or Return as often as by a click: the keyboard goes with it.
                    focus: true
                    onClosed: if (accountFocus.visible) accountFocus.forceActiveFocus()
                    TYMenuItem {
                        text: qsTr("Account Settings")
                        iconText: FluentIconGlyph.contactGlyph
                        onTriggered: root.openWebClientPage("/account")
                    }
                    TYMenuItem {
                        text: qsTr("Logout")
                        iconText: FluentIconGlyph.signOutGlyph
                        isDestructive: true
                        onTriggered: root.authManager.logout(root.mainController.deviceId)
                    }
                }
            }

            footer: Column {
                width: parent ? parent.width : 200
                padding: Theme.spacingXSmall
                spacing: 2
                Repeater {
                    id: presetLinks
                    model: root.presetManager ? root.presetManager.links : []
                    delegate: Rectangle {
                        id: linkRow
                        required property var modelData
                        width: parent.width - 2 * Theme.spacingXSmall
                        height: 36
                        radius: Theme.radiusSmall
                        color: linkMouse.containsMouse ? Theme.surfaceHover : "transparent"
                        Behavior on color { ColorAnimation { duration: Theme.animationDurationFast } }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: Theme.spacingMedium
                            spacing: Theme.spacingSmall
                            Text {
                                textFormat: Text.PlainText
                                text: {
                                    var code = parseInt(String(linkRow.modelData.icon || ""), 16)
                                    return isNaN(code) || code <= 0 ? FluentIconGlyph.linkGlyph : String.fromCodePoint(code)
                                }
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: 14
                                color: Theme.primary
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: navigation.isExpanded
                                width: linkRow.width - 3 * Theme.spacingMedium - 14
                                text: linkRow.modelData.text || ""
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                        MouseArea {
                            id: linkMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (linkRow.modelData.url && !LinkPolicy.open(linkRow.modelData.url))
                                    toast.show(qsTr("This link cannot be opened."), TYToast.Type.Warning)
                            }
                        }
                        TYToolTip {
                            visible: linkMouse.containsMouse && !!linkRow.modelData.url
                            text: linkRow.modelData.url || ""
                        }
                    }
                }
            }

            content: StackLayout {
                id: pages
                anchors.fill: parent
                currentIndex: navigation.currentIndex

                RemoteControlPage {
                    id: remoteControlPage
                    objectName: "remoteControlPage"
                    mainController: root.mainController
                    onShowToast: function (message, toastType) { toast.show(message, toastType) }
                    onConnectRequested: function (deviceId, accessCode) { root.connectToDevice(deviceId, accessCode) }
                    onDisconnectRequested: function (deviceId) { root.disconnectFromRemoteHost(deviceId) }
                    onShowRequested: function (deviceId) { root.showRemoteWindow(deviceId) }
                }

                DeviceListPage {
                    id: deviceListPage
                    objectName: "deviceListPage"
                    mainController: root.mainController
                    onShowToast: function (message, toastType) { toast.show(message, toastType) }
                    onLoginRequested: loginDialog.show()
                    onConnectRequested: function (deviceId, accessCode) {
                        navigation.currentIndex = 0
                        if (accessCode)
                            root.connectToDevice(deviceId, accessCode)
                        else
                            remoteControlPage.prefill(deviceId, "")
                    }
                }

                // The settings and about pages are built on their own; they are loaded by name so
                // that the window stands whether or not their files are in the module yet.
                Loader {
                    id: settingsPageLoader
                    objectName: "settingsPageLoader"
                    source: Qt.resolvedUrl("../pages/SettingsPage.qml")
                    onLoaded: item.mainController = Qt.binding(function () { return mainController })
                    Connections {
                        target: settingsPageLoader.item
                        ignoreUnknownSignals: true
                        function onShowToast(message, toastType) { toast.show(message, toastType) }
                    }
                    PagePlaceholder {
                        anchors.fill: parent
                        visible: settingsPageLoader.status === Loader.Error
                        title: qsTr("Settings")
                    }
                }

                Loader {
                    id: aboutPageLoader
                    objectName: "aboutPageLoader"
                    source: Qt.resolvedUrl("../pages/AboutPage.qml")
                    PagePlaceholder {
                        anchors.fill: parent
                        visible: aboutPageLoader.status === Loader.Error
                        title: qsTr("About")
                    }
                }
            }
        }

        TYStatusBar {
            id: statusBar
            objectName: "statusBar"
            Accessible.name: qsTr("Host: %1").arg(root.mainController.signalingStatusText)
            Layout.fillWidth: true

            StatusDot { state: root.mainController.hostServerStatus }
            Text {
                textFormat: Text.PlainText
                objectName: "hostStatusText"
                text: qsTr("Host: %1").arg(root.mainController.signalingStatusText)
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                elide: Text.ElideRight
                Layout.maximumWidth: 360
            }
            StatusDot { state: root.mainController.clientServerStatus }
            Text {
                textFormat: Text.PlainText
                objectName: "clientStatusText"
                text: qsTr("Client: %1").arg(root.serverStatusText(root.mainController.clientServerStatus))
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
            Item { Layout.fillWidth: true }
            TYIconButton {
                id: mcpButton
                objectName: "mcpButton"
                iconSource: FluentIconGlyph.robotGlyph
                buttonSize: TYIconButton.Size.Small
                buttonStyle: TYIconButton.Style.Transparent
                iconColor: root.mainController.mcp.running ? Theme.success : Theme.textSecondary
                toolTipText: qsTr("Configure MCP clients (Ctrl+M)")
                Accessible.name: qsTr("Configure MCP clients")
                onClicked: mcpPopup.open()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "mcpStatusText"
                text: root.mainController.mcp.transportMode === "http"
                      ? (mainController.mcp.running
                         ? qsTr("MCP: HTTP, %n client(s)", "", mainController.mcp.connectedClients)
                         : qsTr("MCP: HTTP, stopped"))
                      : qsTr("MCP: stdio")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
            Text {
                textFormat: Text.PlainText
                text: root.appVersion !== "" ? "v" + root.appVersion : ""
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
        }
    }

    function activateAccount() {
        if (root.loggedIn)
            userMenu.open()
        else
            loginDialog.show()
    }

    function serverStatusText(status) {
        switch (status) {
        case 1: return qsTr("Connecting...")
        case 2: return qsTr("Connected")
        case 3: return qsTr("Connection failed")
        case 4: return qsTr("Reconnecting")
        default: return qsTr("Disconnected")
        }
    }

    // ---- window-wide dialogs ---------------------------------------------------------------

    LoginDialog {
        id: loginDialog
        objectName: "loginDialog"
        anchors.fill: parent
        authManager: root.authManager
        onForgotPasswordRequested: root.openWebClientPage("/reset-password")
    }

    McpConfigPopup {
        id: mcpPopup
        objectName: "mcpPopup"
        mainController: root.mainController
    }

    TYMessageBox {
        id: upgradeDialog
        objectName: "upgradeDialog"
        property string minVersion: ""
        anchors.fill: parent
        title: qsTr("Update required")
        messageType: TYMessageBox.Type.Warning
        message: qsTr("This version (%1) is no longer supported. Please install version %2 or later.")
                 .arg(root.appVersion).arg(minVersion)
        buttons: TYMessageBox.Buttons.OkCancel
        primaryButtonText: qsTr("Download")
        secondaryButtonText: qsTr("Later")
        onAccepted: root.openWebClientPage("/download")
    }

    TYMessageBox {
        id: serverErrorDialog
        objectName: "serverErrorDialog"
        anchors.fill: parent
        title: qsTr("Server unavailable")
        messageType: TYMessageBox.Type.Error
        message: qsTr("The server settings could not be loaded. Remote connections and your account may not work until the server can be reached.")
        buttons: TYMessageBox.Buttons.Ok
        primaryButtonText: qsTr("OK")
    }

    TYMessageBox {
        id: authorizationDialog
        objectName: "authorizationDialog"
        property string connectionId: ""
        anchors.fill: parent
        title: qsTr("Incoming connection")
        messageType: TYMessageBox.Type.Question
        buttons: TYMessageBox.Buttons.YesNo
        primaryButtonText: qsTr("Allow")
        secondaryButtonText: qsTr("Refuse")
        onYesClicked: root.answerAuthorization(true)
        onNoClicked: root.answerAuthorization(false)
    }

    TYToast {
        id: toast
        objectName: "toast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 50
        z: 9999
    }

    component StatusDot: Rectangle {
        property int state: 0
        width: 8
        height: 8
        radius: 4
        color: state === 2 ? Theme.success : state === 3 ? Theme.error
             : (state === 1 || state === 4) ? Theme.warning : Theme.textDisabled
    }

    component PagePlaceholder: Rectangle {
        property string title
        color: Theme.background
        TYEmptyState {
            anchors.centerIn: parent
            iconSource: FluentIconGlyph.constructionGlyph
            title: parent.title
            description: qsTr("This page is not available in this build.")
        }
    }
}
