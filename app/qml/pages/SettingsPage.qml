pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly

// The settings page: security, application and AI settings in folding sections, plus a network
// section that is built but kept hidden so the signaling address, API key and ICE servers stay as
// stored. Every control reads its value from the view model, the language manager or the main
// controller and writes a change back at once; there is no apply button. Toasts say only what
// really changed.
Item {
    id: root

    // The application's main controller; set by the main window right after creation and
    // possibly unset while bindings are first evaluated, so every use is guarded.
    property var mainController: null
    // Rows (index, url, isTurn) of the user's STUN/TURN servers, rebuilt on every change.
    property var serverListModel: []

    signal showToast(string message, int toastType)

    readonly property bool _hasController: mainController !== null && mainController !== undefined
    readonly property var _hostManager: _hasController && mainController.hostManager ? mainController.hostManager : null
    readonly property var _turnManager: _hasController && mainController.turnServerManager
                                        ? mainController.turnServerManager : null

    function removeServerAt(index, url) {
        if (!_hasController || !_turnManager)
            return
        var before = _turnManager.servers.length
        _turnManager.removeServer(index)
        if (_turnManager.servers.length !== before)
            showToast(qsTr("Server removed. Restart to apply changes."), TYToast.Type.Info)
    }

    function updateServerList() {
        if (!_turnManager) {
            serverListModel = []
            return
        }
        var servers = _turnManager.servers
        var rows = []
        for (var i = 0; i < servers.length; ++i) {
            var entry = servers[i] || {}
            var urls = entry.urls || []
            var username = entry.username
            rows.push({
                "index": i,
                "url": urls.length > 0 ? String(urls[0]) : "",
                "isTurn": username !== undefined && username !== null && String(username) !== ""
            })
        }
        serverListModel = rows
    }

    // The index of the entry of a combo box's ListModel whose value is value, else fallbackIndex.
    function indexOfValue(model, value, fallbackIndex) {
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).value === value)
                return i
        }
        return fallbackIndex
    }

    function applyTheme(themeIndex) {
        if (themeIndex === 0)
            Theme.currentTheme = Theme.ThemeType.FluentLight
        else
            Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    // The list is rebuilt while the card's click is handled, so the work runs here, not in the card.
    function _removeSkillsDirAt(index) {
        if (!_hasController)
            return
        var before = mainController.extraSkillsDirs.length
        mainController.removeSkillsDir(index)
        if (mainController.extraSkillsDirs.length !== before)
            showToast(qsTr("Skills directory removed"), TYToast.Type.Info)
    }

    // Keeps the control that takes the keyboard focus inside the visible part of the page.
    function _revealFocus() {
        var item = root.Window.activeFocusItem
        if (!item || !flickable.contentItem || !_isInside(item, contentColumn))
            return
        var pos = item.mapToItem(flickable.contentItem, 0, 0)
        var margin = Theme.spacingMedium
        if (pos.y - margin < flickable.contentY)
            flickable.contentY = Math.max(0, pos.y - margin)
        else if (pos.y + item.height + margin > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(Math.max(0, flickable.contentHeight - flickable.height),
                                          pos.y + item.height + margin - flickable.height)
    }
    function _isInside(item, ancestor) {
        for (var p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    ConfigViewModel {
        id: configViewModel
    }

    Connections {
        target: root._turnManager
        ignoreUnknownSignals: true
        function onServersChanged() { root.updateServerList() }
    }

    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() { root._revealFocus() }
    }

    onMainControllerChanged: {
        if (_turnManager)
            // Qt 6.4 reads Qt.callLater as a property (a tooling gap, not a fault):
            Qt.callLater(updateServerList) // qmllint disable
    }

    // Qt 6.4 reads Qt.callLater as a property (a tooling gap, not a fault):
    Component.onCompleted: Qt.callLater(updateServerList) // qmllint disable

    Rectangle {
        id: background

        anchors.fill: parent
        color: Theme.background

        Flickable {
            id: flickable

            objectName: "settingsFlickable"
            anchors.fill: parent
            contentWidth: width
            contentHeight: contentColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TYScrollBar {}

            Column {
                id: contentColumn

                width: flickable.width
                spacing: Theme.spacingLarge

                Item {
                    width: 1
                    height: Theme.spacingMedium
                }

                Text {
                    objectName: "pageTitle"
                    x: Theme.spacingXLarge
                    text: qsTr("Settings")
                    font.pixelSize: Theme.fontSizeHeading
                    font.weight: Font.Bold
                    color: Theme.text
                }

                // ---- Security ----
                TYAccordion {
                    id: securitySection

                    objectName: "securitySection"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    title: qsTr("Security")
                    iconSource: FluentIconGlyph.lockGlyph
                    expanded: false

                    Column {
                        width: parent.width
                        spacing: Theme.spacingMedium
                        // Folded-away controls stay out of the Tab chain.
                        enabled: securitySection.expanded

                        SettingRow {
                            title: qsTr("Access Code Auto-Refresh")
                            description: qsTr("Automatically refresh access code at intervals")
                            control: accessCodeRefreshCombo
                            centered: false

                            TYComboBox {
                                id: accessCodeRefreshCombo

                                objectName: "accessCodeRefreshCombo"
                                textRole: "text"
                                valueRole: "value"
                                model: ListModel {
                                    id: accessCodeRefreshModel
                                }

                                // The entries in the language of the moment: a language change gives
                                // new texts, which replace the old ones in place.
                                readonly property var entries: {
                                    var version = Qt.application.version
                                    var list = new Array({ "text": qsTr("Never"), "value": -1 })
                                    if (version.indexOf("Debug") !== -1 || version === "0.0.0.1")
                                        list.push({ "text": qsTr("1 Minute (Debug)"), "value": 1 })
                                    list.push({ "text": qsTr("30 Minutes"), "value": 30 })
                                    list.push({ "text": qsTr("2 Hours"), "value": 120 })
                                    list.push({ "text": qsTr("6 Hours"), "value": 360 })
                                    list.push({ "text": qsTr("12 Hours"), "value": 720 })
                                    list.push({ "text": qsTr("24 Hours"), "value": 1440 })
                                    return list
                                }
                                onEntriesChanged: {
                                    if (accessCodeRefreshModel.count !== entries.length)
                                        return
                                    for (var i = 0; i < entries.length; ++i)
                                        accessCodeRefreshModel.setProperty(i, "text", entries[i].text)
                                    // The shown text is read again from the row.
                                    var shown = currentIndex
                                    currentIndex = -1
                                    currentIndex = shown
                                }

                                Component.onCompleted: {
                                    for (var i = 0; i < entries.length; ++i)
                                        accessCodeRefreshModel.append(entries[i])
                                    // An interval the list does not hold shows the default, "2 Hours".
                                    currentIndex = root.indexOfValue(accessCodeRefreshModel, configViewModel.accessCodeRefreshInterval,
                                                                     root.indexOfValue(accessCodeRefreshModel, 120, -1))
                                }

                                onActivated: configViewModel.accessCodeRefreshInterval = selectedValue
                            }
                        }

                        SettingRow {
                            title: qsTr("Auto Privacy Screen")
                            description: qsTr("Automatically black out the physical screen when a remote client connects")
                            control: privacyScreenSwitch

                            TYSwitch {
                                id: privacyScreenSwitch

                                objectName: "privacyScreenSwitch"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: configViewModel.autoPrivacyScreenOnConnect
                                onToggled: {
                                    configViewModel.autoPrivacyScreenOnConnect = checked
                                    // Show what the store now holds.
                                    checked = Qt.binding(function() { return configViewModel.autoPrivacyScreenOnConnect })
                                }
                            }
                        }

                        SettingRow {
                            objectName: "autoLockRow"
                            visible: root._hostManager !== null && root._hostManager.supportsAutoLockOnSessionEnd === true
                            title: qsTr("Lock device when remote sessions end")
                            description: qsTr("Lock this device when the last remote session ends, including unexpected disconnections")
                            control: autoLockSwitch

                            TYSwitch {
                                id: autoLockSwitch

                                objectName: "autoLockSwitch"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: root._hostManager !== null && root._hostManager.autoLockOnSessionEnd === true
                                onToggled: {
                                    if (root._hostManager)
                                        root._hostManager.setAutoLockOnSessionEnd(checked)
                                }
                            }
                        }
                    }
                }

                // ---- Network (built, never shown) ----
                TYAccordion {
                    id: networkSection

                    objectName: "networkSection"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    title: qsTr("Network")
                    iconSource: FluentIconGlyph.networkGlyph
                    expanded: false
                    visible: false

                    Column {
                        width: parent.width
                        spacing: Theme.spacingMedium

                        Column {
                            id: signalingPart

                            width: parent.width
                            spacing: Theme.spacingSmall
                            visible: false

                            readonly property string currentUrl: root._hasController && root.mainController.serverManager
                                                                 ? String(root.mainController.serverManager.serverUrl) : ""

                            Text {
                                text: qsTr("Signaling Server")
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightDemiBold
                                color: Theme.text
                            }
                            Text {
                                width: parent.width
                                text: qsTr("Configure the signaling server address for remote connections.")
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                            }
                            TYCard {
                                width: parent.width
                                height: 50

                                RowLayout {
                                    anchors.fill: parent
                                    anchors.margins: Theme.spacingMedium
                                    spacing: Theme.spacingMedium

                                    Column {
                                        Layout.fillWidth: true
                                        spacing: 2

                                        Text {
                                            text: qsTr("Current:")
                                            font.pixelSize: Theme.fontSizeSmall
                                            color: Theme.textSecondary
                                        }
                                        Text {
                                            width: parent.width
                                            text: signalingPart.currentUrl
                                            font.pixelSize: Theme.fontSizeMedium
                                            color: Theme.text
                                            elide: Text.ElideMiddle
                                        }
                                    }
                                }
                            }
                            Row {
                                id: signalingInputRow

                                width: parent.width
                                spacing: Theme.spacingSmall

                                TYTextField {
                                    id: signalingServerUrlField

                                    objectName: "signalingServerUrlField"
                                    width: signalingInputRow.width - updateServerBtn.width - signalingInputRow.spacing
                                    placeholderText: qsTr("ws://signal.example.com:8000")
                                }
                                TYButton {
                                    id: updateServerBtn

                                    objectName: "updateServerBtn"
                                    text: qsTr("Update")
                                    iconText: FluentIconGlyph.saveGlyph
                                    buttonType: TYButton.Type.Primary
                                    enabled: signalingServerUrlField.text !== ""
                                             && signalingServerUrlField.text !== signalingPart.currentUrl
                                    onClicked: {
                                        if (!root._hasController || !root.mainController.serverManager)
                                            return
                                        var url = signalingServerUrlField.text.trim()
                                        if (!url.startsWith("ws://") && !url.startsWith("wss://")) {
                                            root.showToast(qsTr("Server URL must start with ws:// or wss://"), TYToast.Type.Error)
                                            return
                                        }
                                        root.mainController.serverManager.serverUrl = url
                                        root.showToast(qsTr("Server URL updated. Restart to apply changes."), TYToast.Type.Success)
                                    }
                                }
                            }
                        }

                        Column {
                            id: apiKeyPart

                            width: parent.width
                            spacing: Theme.spacingSmall
                            visible: false

                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.border
                            }
                            Text {
                                text: qsTr("API Key")
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightDemiBold
                                color: Theme.text
                            }
                            Text {
                                width: parent.width
                                text: qsTr("If your signaling server has API Key protection enabled, enter the key here. No recompilation needed.")
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                            }
                            Row {
                                id: apiKeyRow

                                width: parent.width
                                spacing: Theme.spacingSmall

                                TYTextField {
                                    id: apiKeyField

                                    objectName: "apiKeyField"
                                    width: apiKeyRow.width - updateApiKeyBtn.width - clearApiKeyBtn.width - 2 * apiKeyRow.spacing
                                    placeholderText: qsTr("Enter API Key")
                                    echoMode: TextInput.Password
                                    text: configViewModel.apiKey
                                }
                                TYButton {
                                    id: updateApiKeyBtn

                                    objectName: "updateApiKeyBtn"
                                    text: qsTr("Update")
                                    iconText: FluentIconGlyph.saveGlyph
                                    buttonType: TYButton.Type.Primary
                                    enabled: apiKeyField.text !== configViewModel.apiKey
                                    onClicked: {
                                        configViewModel.apiKey = apiKeyField.text.trim()
                                        root.showToast(qsTr("API Key updated. Restart to apply changes."), TYToast.Type.Success)
                                    }
                                }
                                TYButton {
                                    id: clearApiKeyBtn

                                    objectName: "clearApiKeyBtn"
                                    text: qsTr("Clear")
                                    iconText: FluentIconGlyph.deleteGlyph
                                    opacity: configViewModel.apiKey !== "" ? 1 : 0
                                    enabled: configViewModel.apiKey !== ""
                                    onClicked: {
                                        apiKeyField.text = ""
                                        configViewModel.apiKey = ""
                                        root.showToast(qsTr("API Key cleared. Restart to apply changes."), TYToast.Type.Success)
                                    }
                                }
                            }
                            Text {
                                visible: configViewModel.apiKey !== ""
                                text: qsTr("API Key is configured (%1 characters)").arg(configViewModel.apiKey.length)
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.accent
                            }
                        }

                        Column {
                            id: iceServerPart

                            width: parent.width
                            spacing: Theme.spacingMedium
                            visible: false

                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.border
                            }
                            Text {
                                text: qsTr("TURN/STUN Servers")
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightDemiBold
                                color: Theme.text
                            }
                            Column {
                                width: parent.width
                                spacing: Theme.spacingSmall

                                Repeater {
                                    id: serverRepeater

                                    objectName: "serverRepeater"
                                    model: root.serverListModel

                                    TYCard {
                                        id: serverCard

                                        required property var modelData

                                        width: parent.width
                                        height: 60

                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.margins: Theme.spacingMedium
                                            spacing: Theme.spacingMedium

                                            Column {
                                                Layout.fillWidth: true
                                                spacing: Theme.spacingXSmall

                                                Text {
                                                    width: parent.width
                                                    text: serverCard.modelData.url
                                                    font.pixelSize: Theme.fontSizeMedium
                                                    font.weight: Theme.fontWeightDemiBold
                                                    color: Theme.text
                                                    elide: Text.ElideMiddle
                                                }
                                                Text {
                                                    text: serverCard.modelData.isTurn ? qsTr("TURN Server") : qsTr("STUN Server")
                                                    font.pixelSize: Theme.fontSizeSmall
                                                    color: Theme.textSecondary
                                                }
                                            }
                                            TYIconButton {
                                                Layout.preferredWidth: 32
                                                Layout.preferredHeight: 32
                                                iconSource: FluentIconGlyph.deleteGlyph
                                                onClicked: root.removeServerAt(serverCard.modelData.index, serverCard.modelData.url)
                                            }
                                        }
                                    }
                                }
                                Text {
                                    width: parent.width
                                    visible: serverRepeater.count === 0
                                    horizontalAlignment: Text.AlignHCenter
                                    text: qsTr("No custom servers configured")
                                    font.pixelSize: Theme.fontSizeSmall
                                    color: Theme.textSecondary
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.border
                            }
                            Column {
                                width: parent.width
                                spacing: Theme.spacingSmall

                                Text {
                                    text: qsTr("Add TURN Server")
                                    font.pixelSize: Theme.fontSizeMedium
                                    font.weight: Theme.fontWeightDemiBold
                                    color: Theme.text
                                }
                                TYTextField {
                                    id: turnUrlField

                                    objectName: "turnUrlField"
                                    width: parent.width
                                    placeholderText: qsTr("turn:turn.example.com:3478")
                                }
                                Row {
                                    id: turnCredentialRow

                                    width: parent.width
                                    spacing: Theme.spacingSmall

                                    TYTextField {
                                        id: turnUsernameField

                                        objectName: "turnUsernameField"
                                        width: (turnCredentialRow.width - turnCredentialRow.spacing) / 2
                                        placeholderText: qsTr("Username")
                                    }
                                    TYTextField {
                                        id: turnPasswordField

                                        objectName: "turnPasswordField"
                                        width: (turnCredentialRow.width - turnCredentialRow.spacing) / 2
                                        placeholderText: qsTr("Password")
                                        echoMode: TextInput.Password
                                    }
                                }
                                TYButton {
                                    objectName: "addTurnServerBtn"
                                    text: qsTr("Add TURN Server")
                                    iconText: FluentIconGlyph.addGlyph
                                    buttonType: TYButton.Type.Primary
                                    enabled: turnUrlField.text !== "" && turnUsernameField.text !== "" && turnPasswordField.text !== ""
                                    onClicked: {
                                        if (!root._turnManager)
                                            return
                                        if (root._turnManager.addTurnServer(turnUrlField.text, turnUsernameField.text, turnPasswordField.text)) {
                                            turnUrlField.text = ""
                                            turnUsernameField.text = ""
                                            turnPasswordField.text = ""
                                            root.showToast(qsTr("TURN server added. Restart to apply changes."), TYToast.Type.Success)
                                        } else {
                                            root.showToast(qsTr("Invalid server URL format"), TYToast.Type.Error)
                                        }
                                    }
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Theme.border
                            }
                            Column {
                                width: parent.width
                                spacing: Theme.spacingSmall

                                Text {
                                    text: qsTr("Add STUN Server")
                                    font.pixelSize: Theme.fontSizeMedium
                                    font.weight: Theme.fontWeightDemiBold
                                    color: Theme.text
                                }
                                TYTextField {
                                    id: stunUrlField

                                    objectName: "stunUrlField"
                                    width: parent.width
                                    placeholderText: qsTr("stun:stun.example.org:19302")
                                }
                                TYButton {
                                    objectName: "addStunServerBtn"
                                    text: qsTr("Add STUN Server")
                                    iconText: FluentIconGlyph.addGlyph
                                    buttonType: TYButton.Type.Primary
                                    enabled: stunUrlField.text !== ""
                                    onClicked: {
                                        if (!root._turnManager)
                                            return
                                        if (root._turnManager.addStunServer(stunUrlField.text)) {
                                            stunUrlField.text = ""
                                            root.showToast(qsTr("STUN server added. Restart to apply changes."), TYToast.Type.Success)
                                        } else {
                                            root.showToast(qsTr("Invalid server URL format"), TYToast.Type.Error)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // ---- Application ----
                TYAccordion {
                    id: applicationSection

                    objectName: "applicationSection"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    title: qsTr("Application")
                    iconSource: FluentIconGlyph.settingsGlyph
                    expanded: false

                    Column {
                        width: parent.width
                        spacing: Theme.spacingMedium
                        enabled: applicationSection.expanded

                        SettingRow {
                            title: qsTr("Language")
                            control: langCombo
                            centered: false

                            TYComboBox {
                                id: langCombo

                                objectName: "langCombo"
                                textRole: "text"
                                valueRole: "value"
                                model: ListModel {
                                    id: languageModel
                                }

                                Component.onCompleted: {
                                    var codes = LanguageManage.getSupportLanguages()
                                    for (var i = 0; i < codes.length; ++i)
                                        languageModel.append({ "text": LanguageManage.getLanguageName(codes[i]), "value": codes[i] })
                                    currentIndex = root.indexOfValue(languageModel, LanguageManage.getCurrentLanguage(), 0)
                                }

                                onActivated: {
                                    // Picking the language in force still answers, so the choice
                                    // never looks ignored; only a new one is stored.
                                    var code = selectedValue
                                    if (code !== LanguageManage.getCurrentLanguage())
                                        LanguageManage.setCurrentLanguage(code)
                                    root.showToast(qsTr("Language updated. Restart to apply changes."), TYToast.Type.Info)
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        SettingRow {
                            title: qsTr("Video Codec")
                            description: qsTr("Preferred video codec for remote connections")
                            control: codecCombo
                            centered: false

                            TYComboBox {
                                id: codecCombo

                                objectName: "codecCombo"
                                textRole: "text"
                                valueRole: "value"
                                model: ListModel {
                                    id: codecModel

                                    ListElement { text: "AV1"; value: "AV1" }
                                    ListElement { text: "VP9"; value: "VP9" }
                                    ListElement { text: "VP8"; value: "VP8" }
                                    ListElement { text: "H264"; value: "H264" }
                                }

                                Component.onCompleted: currentIndex = root.indexOfValue(codecModel, configViewModel.preferredVideoCodec, 0)

                                onActivated: {
                                    var codec = selectedValue
                                    if (codec !== configViewModel.preferredVideoCodec)
                                        configViewModel.preferredVideoCodec = codec
                                    root.showToast(qsTr("Video codec updated. Effective on next connection."), TYToast.Type.Info)
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        SettingRow {
                            title: qsTr("Theme")
                            control: themeCombo
                            centered: false

                            TYComboBox {
                                id: themeCombo

                                objectName: "themeCombo"
                                model: [qsTr("Light"), qsTr("Dark")]
                                // A stored value other than 0 or 1 runs the dark theme, so the box
                                // shows "Dark" for it.
                                readonly property int storedIndex: configViewModel.darkTheme === 0 ? 0 : 1
                                currentIndex: storedIndex
                                // A language change gives the box a new model, which puts it back on
                                // its first entry: it shows the stored theme again.
                                onModelChanged: currentIndex = Qt.binding(function () { return themeCombo.storedIndex })

                                Component.onCompleted: root.applyTheme(configViewModel.darkTheme)

                                onActivated: {
                                    configViewModel.darkTheme = currentIndex
                                    root.applyTheme(currentIndex)
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        SettingRow {
                            title: qsTr("Launch at Startup")
                            description: qsTr("Automatically start the application when you log in")
                            control: autoStartSwitch

                            TYSwitch {
                                id: autoStartSwitch

                                objectName: "autoStartSwitch"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: configViewModel.autoStart
                                onToggled: {
                                    configViewModel.autoStart = checked
                                    // A shortcut that could not be made or removed shows as it is.
                                    checked = Qt.binding(function() { return configViewModel.autoStart })
                                }
                            }
                        }
                    }
                }

                // ---- AI ----
                TYAccordion {
                    id: aiSection

                    objectName: "aiSection"
                    x: Theme.spacingXLarge
                    width: contentColumn.width - 2 * Theme.spacingXLarge
                    title: qsTr("AI")
                    iconSource: FluentIconGlyph.robotGlyph
                    expanded: false

                    Column {
                        id: aiColumn

                        width: parent.width
                        spacing: Theme.spacingMedium
                        enabled: aiSection.expanded

                        SettingRow {
                            title: qsTr("Skills")
                            description: qsTr("Enable host-side skill execution for remote tool operations")
                            control: skillHostSwitch

                            TYSwitch {
                                id: skillHostSwitch

                                objectName: "skillHostSwitch"
                                anchors.verticalCenter: parent.verticalCenter
                                checked: root._hasController ? root.mainController.skillHostEnabled === true : true
                                onToggled: {
                                    if (!root._hasController)
                                        return
                                    root.mainController.skillHostEnabled = checked
                                    var now = root.mainController.skillHostEnabled === true
                                    checked = Qt.binding(function() {
                                        return root._hasController ? root.mainController.skillHostEnabled === true : true
                                    })
                                    root.showToast(now ? qsTr("Skills enabled") : qsTr("Skills disabled"), TYToast.Type.Info)
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        SettingRow {
                            title: qsTr("Operation Confirmation")
                            description: qsTr("How to handle high-risk operation requests from AI agent")
                            control: confirmModeCombo
                            textSpacing: 2

                            TYComboBox {
                                id: confirmModeCombo

                                objectName: "confirmModeCombo"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 180
                                model: [qsTr("Manual Confirm"), qsTr("Auto Approve")]
                                readonly property int storedIndex: root._hasController && root.mainController.trustConfirmMode === "auto_approve" ? 1 : 0
                                currentIndex: storedIndex
                                // A language change gives the box a new model, which puts it back on
                                // its first entry: the mode in force shows again, and nothing changes it.
                                onModelChanged: currentIndex = Qt.binding(function () { return confirmModeCombo.storedIndex })

                                // Only the person's choice changes the mode.
                                onActivated: {
                                    if (!root._hasController || currentIndex < 0)
                                        return
                                    var mode = currentIndex === 1 ? "auto_approve" : "manual"
                                    if (root.mainController.trustConfirmMode === mode)
                                        return
                                    root.mainController.trustConfirmMode = mode
                                    if (currentIndex === 1)
                                        root.showToast(qsTr("Operations will be auto-approved"), TYToast.Type.Warning)
                                    else
                                        root.showToast(qsTr("Operations require manual confirmation"), TYToast.Type.Info)
                                }
                            }
                        }

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }

                        Column {
                            id: foldersBlock

                            width: parent.width
                            spacing: Theme.spacingSmall

                            Text {
                                text: qsTr("Skills Directories")
                                font.pixelSize: Theme.fontSizeLarge
                                font.weight: Theme.fontWeightDemiBold
                                color: Theme.text
                            }
                            Text {
                                width: parent.width
                                text: qsTr("Built-in skills are loaded from the installation directory. Add extra directories below.")
                                font.pixelSize: Theme.fontSizeSmall
                                color: Theme.textSecondary
                                wrapMode: Text.WordWrap
                            }

                            Column {
                                id: folderList

                                width: parent.width
                                spacing: 8

                                Repeater {
                                    id: skillsDirRepeater

                                    objectName: "skillsDirRepeater"
                                    model: root._hasController && root.mainController.extraSkillsDirs
                                           ? root.mainController.extraSkillsDirs : []

                                    TYCard {
                                        id: dirCard

                                        required property int index
                                        required property var modelData

                                        width: folderList.width
                                        height: 44

                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.margins: Theme.spacingSmall
                                            spacing: 8

                                            Text {
                                                objectName: "skillsDirPath"
                                                Layout.fillWidth: true
                                                text: String(dirCard.modelData)
                                                font.pixelSize: Theme.fontSizeSmall
                                                color: Theme.text
                                                elide: Text.ElideMiddle
                                            }
                                            TYIconButton {
                                                objectName: "removeSkillsDirBtn"
                                                Layout.preferredWidth: 28
                                                Layout.preferredHeight: 28
                                                iconSource: FluentIconGlyph.deleteGlyph
                                                onClicked: root._removeSkillsDirAt(dirCard.index)
                                            }
                                        }
                                    }
                                }

                                Text {
                                    objectName: "noSkillsDirsText"
                                    width: folderList.width
                                    visible: skillsDirRepeater.count === 0
                                    horizontalAlignment: Text.AlignHCenter
                                    text: qsTr("No extra directories configured")
                                    font.pixelSize: Theme.fontSizeSmall
                                    color: Theme.textSecondary
                                }
                            }

                            Row {
                                id: addRow

                                width: parent.width
                                spacing: 8

                                TYTextField {
                                    id: skillsDirField

                                    objectName: "skillsDirField"
                                    width: addRow.width - addSkillsDirBtn.width - addRow.spacing
                                    placeholderText: "C:\\path\\to\\skills"
                                    onAccepted: if (addSkillsDirBtn.enabled) addSkillsDirBtn.clicked()
                                }

                                TYButton {
                                    id: addSkillsDirBtn

                                    objectName: "addSkillsDirBtn"
                                    text: qsTr("Add")
                                    iconText: FluentIconGlyph.addGlyph
                                    buttonType: TYButton.Type.Primary
                                    // Blanks alone name no folder.
                                    enabled: skillsDirField.text.trim() !== ""
                                    onClicked: {
                                        if (!root._hasController)
                                            return
                                        var dir = skillsDirField.text.trim()
                                        if (dir === "")
                                            return
                                        var known = root.mainController.extraSkillsDirs
                                        var listed = false
                                        for (var i = 0; i < known.length; ++i) {
                                            if (known[i] === dir)
                                                listed = true
                                        }
                                        skillsDirField.text = ""
                                        if (listed) {
                                            root.showToast(qsTr("Skills directory is already in the list"), TYToast.Type.Info)
                                            return
                                        }
                                        root.mainController.addSkillsDir(dir)
                                        root.showToast(qsTr("Skills directory added. Skill host will reload."), TYToast.Type.Success)
                                    }
                                }
                            }
                        }
                    }
                }

                Item {
                    width: 1
                    height: Theme.spacingXLarge
                }
            }
        }
    }
}
