import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// This device's ID and access code (with their refresh), the form to connect to another device,
// and the list of open connections in both directions.
Item {
    id: root

    property var mainController: null
    readonly property var hostManager: mainController ? mainController.hostManager : null
    readonly property var clientManager: mainController ? mainController.clientManager : null
    readonly property string deviceId: mainController ? mainController.deviceId : ""
    readonly property string accessCode: mainController ? mainController.accessCode : ""
    property bool accessCodeVisible: false
    property alias deviceIdField: remoteIdField
    property alias accessCodeField: remoteCodeField
    property alias deviceSelector: selector
    property alias connectionPanel: connectionPanel

    signal showToast(string message, int toastType)
    signal connectRequested(string deviceId, string accessCode)
    signal disconnectRequested(string deviceId)
    signal showRequested(string deviceId)

    // "123456789" as "123 456 789"; other shapes are shown as they are.
    function formatDeviceId(id) {
        var text = String(id || "")
        return /^\d{9}$/.test(text) ? text.replace(/(\d{3})(\d{3})(\d{3})/, "$1 $2 $3") : text
    }

    function prefill(deviceId, accessCode) {
        remoteIdField.text = formatDeviceId(deviceId)
        remoteCodeField.text = accessCode || ""
        if (remoteCodeField.text === "")
            remoteCodeField.forceActiveFocus()
        else
            connectButton.forceActiveFocus()
    }

    // The device ID as typed, without its spaces, when it is the nine digits an ID has.
    readonly property string typedDeviceId: remoteIdField.text.replace(/\s+/g, "")
    readonly property bool typedDeviceIdValid: /^[0-9]{9}$/.test(typedDeviceId)

    function submit() {
        // An ID of another length names no device: connecting would only flash a window.
        if (typedDeviceId !== "" && !typedDeviceIdValid) {
            showToast(qsTr("A device ID has nine digits."), TYToast.Type.Warning)
            remoteIdField.forceActiveFocus()
            return
        }
        root.connectRequested(typedDeviceId, remoteCodeField.text.trim())
    }

    function toggleFavorite(deviceId, name, favorite) {
        var cloud = mainController ? mainController.cloudDeviceManager : null
        var auth = mainController ? mainController.authManager : null
        if (!cloud || !auth || !auth.isLoggedIn) {
            showToast(qsTr("Log in to keep favorites."), TYToast.Type.Info)
            return
        }
        // The window tells the cloud's answer.
        if (favorite)
            cloud.addFavorite(deviceId, name, "")
        else
            cloud.removeFavorite(deviceId)
    }

    function copy(text, what) {
        if (!mainController || text === "")
            return
        mainController.copyToClipboard(text)
        showToast(qsTr("%1 copied").arg(what), TYToast.Type.Success)
    }

    // A new code the cloud did not take is not usable: the person is told, whatever the engine said.
    Connections {
        target: root.mainController ? root.mainController.cloudDeviceManager : null
        ignoreUnknownSignals: true
        function onAccessCodePublishFailed(deviceId, message) {
            root.showToast(qsTr("The new access code could not be published, so it does not work yet: %1").arg(message),
                           TYToast.Type.Error)
        }
    }

    Connections {
        target: root.hostManager
        ignoreUnknownSignals: true
        function onRefreshAccessCodeResult(success, code, message) {
            if (success)
                root.showToast(qsTr("Access code refreshed"), TYToast.Type.Success)
            else
                root.showToast(qsTr("Error: ") + message, TYToast.Type.Error)
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * Theme.spacingXLarge
        clip: true
        ScrollBar.vertical: TYScrollBar {}

        ColumnLayout {
            id: content
            x: Theme.spacingXLarge
            y: Theme.spacingXLarge
            width: flick.width - 2 * Theme.spacingXLarge
            spacing: Theme.spacingLarge

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                text: qsTr("Remote Control")
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeHeading
                font.bold: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingLarge

                // ---- this device ----
                TYCard {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: localColumn.implicitHeight + 2 * Theme.spacingXLarge

                    ColumnLayout {
                        id: localColumn
                        anchors.fill: parent
                        anchors.margins: Theme.spacingXLarge
                        spacing: Theme.spacingMedium

                        SectionTitle { text: qsTr("Allow remote control") }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: qsTr("Give the ID and access code below to the person who connects to this device.")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            wrapMode: Text.WordWrap
                        }

                        FieldCaption { text: qsTr("Device ID") }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                objectName: "localDeviceId"
                                Layout.fillWidth: true
                                text: root.deviceId !== "" ? root.formatDeviceId(root.deviceId) : qsTr("Waiting for the host...")
                                color: root.deviceId !== "" ? Theme.text : Theme.textMuted
                                font.family: root.deviceId !== "" ? Theme.fontFamilyMono : Theme.fontFamily
                                font.pixelSize: root.deviceId !== "" ? 28 : Theme.fontSizeMedium
                                font.bold: root.deviceId !== ""
                                elide: Text.ElideRight
                            }
                            TYIconButton {
                                objectName: "copyDeviceIdButton"
                                iconSource: FluentIconGlyph.copyGlyph
                                buttonStyle: TYIconButton.Style.Subtle
                                enabled: root.deviceId !== ""
                                toolTipText: qsTr("Copy device ID")
                                Accessible.name: toolTipText
                                onClicked: root.copy(root.deviceId, qsTr("Device ID"))
                            }
                        }

                        FieldCaption { text: qsTr("Access code") }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Accessible.role: Accessible.StaticText
                                // Hidden on the screen, hidden from a screen reader.
                                Accessible.name: root.accessCode === "" || root.accessCodeVisible ? text : qsTr("Access code hidden")
                                textFormat: Text.PlainText
                                objectName: "localAccessCode"
                                Layout.fillWidth: true
                                text: root.accessCode === "" ? "—"
                                      : root.accessCodeVisible ? root.accessCode : "\u2022".repeat(root.accessCode.length)
                                color: Theme.text
                                font.family: Theme.fontFamilyMono
                                font.pixelSize: 24
                                font.bold: true
                                elide: Text.ElideRight
                            }
                            TYIconButton {
                                objectName: "showAccessCodeButton"
                                iconSource: root.accessCodeVisible ? FluentIconGlyph.hideGlyph : FluentIconGlyph.viewGlyph
                                buttonStyle: TYIconButton.Style.Subtle
                                toolTipText: root.accessCodeVisible ? qsTr("Hide access code") : qsTr("Show access code")
                                Accessible.name: toolTipText
                                onClicked: root.accessCodeVisible = !root.accessCodeVisible
                            }
                            TYIconButton {
                                objectName: "copyAccessCodeButton"
                                iconSource: FluentIconGlyph.copyGlyph
                                buttonStyle: TYIconButton.Style.Subtle
                                enabled: root.accessCode !== ""
                                toolTipText: qsTr("Copy access code")
                                Accessible.name: toolTipText
                                onClicked: root.copy(root.accessCode, qsTr("Access code"))
                            }
                            TYIconButton {
                                objectName: "refreshAccessCodeButton"
                                iconSource: FluentIconGlyph.refreshGlyph
                                buttonStyle: TYIconButton.Style.Subtle
                                enabled: root.mainController !== null
                                toolTipText: qsTr("Refresh access code")
                                Accessible.name: toolTipText
                                onClicked: root.mainController.refreshAccessCode()
                            }
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            objectName: "nextRefreshText"
                            Layout.fillWidth: true
                            text: qsTr("Next refresh: %1").arg(root.mainController ? root.mainController.nextAccessCodeRefreshTime : "")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingSmall
                            Rectangle {
                                width: 8; height: 8; radius: 4
                                color: root.mainController && root.mainController.hostServerStatus === 2 ? Theme.success
                                     : root.mainController && root.mainController.hostServerStatus === 3 ? Theme.error : Theme.warning
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                textFormat: Text.PlainText
                                objectName: "signalingStatus"
                                Layout.fillWidth: true
                                text: root.mainController ? root.mainController.signalingStatusText : ""
                                color: Theme.textSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                elide: Text.ElideRight
                            }
                        }
                        TYButton {
                            objectName: "shareButton"
                            text: qsTr("Copy ID and code")
                            iconText: FluentIconGlyph.shareGlyph
                            buttonType: TYButton.Type.Secondary
                            enabled: root.deviceId !== "" || root.accessCode !== ""
                            onClicked: {
                                root.mainController.copyDeviceInfo()
                                root.showToast(qsTr("Device ID and access code copied"), TYToast.Type.Success)
                            }
                        }
                    }
                }

                // ---- remote device ----
                TYCard {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: remoteColumn.implicitHeight + 2 * Theme.spacingXLarge

                    ColumnLayout {
                        id: remoteColumn
                        anchors.fill: parent
                        anchors.margins: Theme.spacingXLarge
                        spacing: Theme.spacingMedium

                        SectionTitle { text: qsTr("Control a remote device") }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            textFormat: Text.PlainText
                            Layout.fillWidth: true
                            text: qsTr("Enter the ID and access code shown on the other device.")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            wrapMode: Text.WordWrap
                        }

                        FieldCaption { text: qsTr("Remote device ID") }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingSmall
                            TYTextField {
                                id: remoteIdField
                                objectName: "remoteIdField"
                                Layout.fillWidth: true
                                placeholderText: qsTr("Device ID")
                                inputMethodHints: Qt.ImhDigitsOnly
                                // Nine digits, with the spaces the ID is shown with ("123 456 789").
                                validator: RegularExpressionValidator { regularExpression: /^ ?([0-9] ?){0,8}[0-9]?$/ }
                                error: text !== "" && !activeFocus && !root.typedDeviceIdValid
                                onAccepted: remoteCodeField.forceActiveFocus()
                                // Down opens the recent devices, as in a combo box.
                                Keys.onDownPressed: selector.open()
                            }
                            RemoteDeviceSelector {
                                id: selector
                                objectName: "deviceSelector"
                                remoteDeviceManager: root.mainController ? root.mainController.remoteDeviceManager : null
                                favoriteIds: {
                                    var map = {}
                                    var cloud = root.mainController ? root.mainController.cloudDeviceManager : null
                                    var list = cloud ? cloud.myFavorites : []
                                    for (var i = 0; i < list.length; ++i)
                                        map[String(list[i].device_id || "")] = true
                                    return map
                                }
                                onDeviceChosen: function (deviceId, password) { root.prefill(deviceId, password) }
                                onFavoriteToggled: function (deviceId, name, favorite) { root.toggleFavorite(deviceId, name, favorite) }
                                onDeviceRemoved: root.showToast(qsTr("Device removed"), TYToast.Type.Info)
                            }
                        }

                        FieldCaption { text: qsTr("Access code") }
                        TYTextField {
                            id: remoteCodeField
                            objectName: "remoteCodeField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Access code")
                            echoMode: showCodeButton.checked ? TextInput.Normal : TextInput.Password
                            rightPadding: showCodeButton.width + Theme.spacingSmall
                            onAccepted: root.submit()
                            TYIconButton {
                                id: showCodeButton
                                objectName: "showRemoteCodeButton"
                                anchors.right: parent.right
                                anchors.rightMargin: Theme.spacingXSmall
                                anchors.verticalCenter: parent.verticalCenter
                                buttonSize: TYIconButton.Size.Small
                                buttonStyle: TYIconButton.Style.Transparent
                                checkable: true
                                focusPolicy: Qt.NoFocus
                                iconSource: checked ? FluentIconGlyph.hideGlyph : FluentIconGlyph.viewGlyph
                                toolTipText: checked ? qsTr("Hide access code") : qsTr("Show access code")
                                Accessible.name: toolTipText
                            }
                        }

                        TYButton {
                            id: connectButton
                            objectName: "connectButton"
                            Layout.fillWidth: true
                            text: qsTr("Connect")
                            iconText: FluentIconGlyph.goGlyph
                            enabled: root.typedDeviceIdValid
                            Keys.onReturnPressed: root.submit()
                            Keys.onEnterPressed: root.submit()
                            onClicked: root.submit()
                        }
                    }
                }
            }

            ConnectionListPanel {
                id: connectionPanel
                objectName: "connectionListPanel"
                Layout.fillWidth: true
                clientManager: root.clientManager
                hostManager: root.hostManager
                onDisconnectRequested: function (deviceId) { root.disconnectRequested(deviceId) }
                onShowRequested: function (deviceId) { root.showRequested(deviceId) }
            }
        }
    }

    component SectionTitle: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        color: Theme.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeLarge
        font.weight: Theme.fontWeightDemiBold
    }

    component FieldCaption: Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
    }
}
