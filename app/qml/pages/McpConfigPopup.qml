pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// Connects AI clients to this application: the transport (the client starts the MCP server
// itself over stdio, or this application runs it over HTTP) and, per client, writing its
// configuration file or copying the entry.
Popup {
    id: root

    property var mainController: null
    readonly property bool httpMode: mainController ? mainController.mcp.transportMode === "http" : false
    readonly property var clients: [
        { "type": "claude", "name": "Claude Desktop", "icon": FluentIconGlyph.chatBubblesGlyph },
        { "type": "cursor", "name": "Cursor", "icon": FluentIconGlyph.codeGlyph },
        { "type": "windsurf", "name": "Windsurf", "icon": FluentIconGlyph.codeGlyph },
        { "type": "vscode", "name": "VS Code", "icon": FluentIconGlyph.codeGlyph }
    ]
    property alias toast: popupToast
    // The last result text per client type, shown under its row.
    property var results: ({})

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(640, (parent ? parent.width : 640) - 48)
    height: Math.min(contentColumn.implicitHeight + 2 * padding, (parent ? parent.height : 720) - 48)
    padding: Theme.spacingXLarge
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.radiusLarge
        border.width: Theme.borderWidthThin
        border.color: Theme.border
    }

    onOpened: modeSwitch.forceActiveFocus()

    function _showToast(message, toastType) {
        popupToast.show(message, toastType)
    }

    function autoConfigure(client) {
        if (!mainController)
            return
        var path = mainController.mcp.configPath(client.type)
        var result = mainController.mcp.writeConfig(client.type)
        var text
        if (result === 0) {
            _showToast(qsTr("%1 configured! Restart to apply.").arg(client.name), TYToast.Type.Success)
            text = qsTr("Written to %1").arg(path)
        } else {
            _showToast(qsTr("Failed to write config. Copy manually."), TYToast.Type.Error)
            text = qsTr("Could not write %1").arg(path)
        }
        var r = Object.assign({}, results)
        r[client.type] = { "ok": result === 0, "text": text }
        results = r
    }

    function copyConfig(client) {
        if (!mainController)
            return
        mainController.mcp.copyConfig(client.type)
        _showToast(qsTr("%1 configuration copied").arg(client.name), TYToast.Type.Success)
    }

    function copyText(text) {
        if (!mainController || !text)
            return
        mainController.copyToClipboard(text)
        _showToast(qsTr("Copied"), TYToast.Type.Success)
    }

    contentItem: Flickable {
        contentWidth: width
        contentHeight: contentColumn.implicitHeight
        clip: true
        ScrollBar.vertical: TYScrollBar {}

        ColumnLayout {
            id: contentColumn
            width: parent.width
            Accessible.role: Accessible.Dialog
            Accessible.name: qsTr("MCP Configuration")
            spacing: Theme.spacingLarge

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingMedium
                Text {
                    textFormat: Text.PlainText
                    text: FluentIconGlyph.robotGlyph
                    font.family: "Segoe Fluent Icons"
                    font.pixelSize: 24
                    color: Theme.primary
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: qsTr("MCP Configuration")
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeTitle
                    font.weight: Theme.fontWeightDemiBold
                }
                TYIconButton {
                    objectName: "closeMcpButton"
                    iconSource: FluentIconGlyph.cancelGlyph
                    buttonStyle: TYIconButton.Style.Transparent
                    toolTipText: qsTr("Close")
                    Accessible.name: toolTipText
                    onClicked: root.close()
                }
            }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: qsTr("Let AI assistants control remote devices through this application. Choose how the assistant reaches the MCP server, then configure your client.")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                wrapMode: Text.WordWrap
            }

            TYToggleButtonGroup {
                id: modeSwitch
                objectName: "mcpModeSwitch"
                options: [qsTr("stdio"), qsTr("HTTP")]
                currentIndex: root.httpMode ? 1 : 0
                onValueChanged: {
                    if (root.mainController)
                        root.mainController.mcp.transportMode = currentIndex === 1 ? "http" : "stdio"
                }
            }

            // Where the server is.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: serverInfo.implicitHeight + 2 * Theme.spacingMedium
                radius: Theme.radiusMedium
                color: Theme.surfaceVariant

                ColumnLayout {
                    id: serverInfo
                    anchors.fill: parent
                    anchors.margins: Theme.spacingMedium
                    spacing: Theme.spacingSmall

                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: root.httpMode
                              ? qsTr("The application runs the MCP server; clients connect to its address.")
                              : qsTr("The AI client starts the MCP server itself from this program:")
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        wrapMode: Text.WordWrap
                    }
                    CopyRow {
                        objectName: "binaryPathRow"
                        visible: !root.httpMode
                        value: root.mainController ? root.mainController.mcp.binaryPath() : ""
                    }
                    RowLayout {
                        visible: root.httpMode
                        spacing: Theme.spacingSmall
                        Rectangle {
                            width: 8; height: 8; radius: 4
                            color: root.mainController && root.mainController.mcp.running ? Theme.success : Theme.error
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "mcpRunningText"
                            text: root.mainController && root.mainController.mcp.running
                                  ? qsTr("Running · %n client(s) connected", "", root.mainController.mcp.connectedClients)
                                  : qsTr("Not running")
                            color: Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }
                    }
                    CopyRow {
                        objectName: "httpUrlRow"
                        visible: root.httpMode
                        label: qsTr("Local")
                        value: root.mainController ? root.mainController.mcp.httpUrl : ""
                    }
                    CopyRow {
                        objectName: "httpLanUrlRow"
                        visible: root.httpMode && value !== ""
                        label: qsTr("Network")
                        value: root.mainController ? root.mainController.mcp.httpLanUrl : ""
                    }
                }
            }

            Text {
                textFormat: Text.PlainText
                text: qsTr("Clients")
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeLarge
                font.weight: Theme.fontWeightDemiBold
            }

            Repeater {
                model: root.clients
                delegate: Rectangle {
                    id: clientRow
                    required property var modelData
                    objectName: "client_" + modelData.type
                    readonly property var result: root.results[modelData.type]
                    readonly property string path: root.mainController ? root.mainController.mcp.configPath(modelData.type) : ""
                    Layout.fillWidth: true
                    implicitHeight: clientColumn.implicitHeight + 2 * Theme.spacingMedium
                    radius: Theme.radiusMedium
                    color: "transparent"
                    border.width: Theme.borderWidthThin
                    border.color: Theme.border

                    ColumnLayout {
                        id: clientColumn
                        anchors.fill: parent
                        anchors.margins: Theme.spacingMedium
                        spacing: Theme.spacingXSmall
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingMedium
                            Text {
                                textFormat: Text.PlainText
                                text: clientRow.modelData.icon
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: Theme.iconSizeMedium
                                color: Theme.primary
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    textFormat: Text.PlainText
                                    text: clientRow.modelData.name
                                    color: Theme.text
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSizeMedium
                                    font.weight: Theme.fontWeightDemiBold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: clientRow.path
                                    color: Theme.textMuted
                                    font.family: Theme.fontFamilyMono
                                    font.pixelSize: Theme.fontSizeSmall
                                    elide: Text.ElideMiddle
                                }
                            }
                            TYButton {
                                objectName: "copyButton"
                                text: qsTr("Copy")
                                Accessible.name: qsTr("Copy the configuration for %1").arg(clientRow.modelData.name)
                                iconText: FluentIconGlyph.copyGlyph
                                buttonType: TYButton.Type.Secondary
                                onClicked: root.copyConfig(clientRow.modelData)
                            }
                            TYButton {
                                objectName: "configureButton"
                                text: qsTr("Auto configure")
                                Accessible.name: qsTr("Configure %1 automatically").arg(clientRow.modelData.name)
                                iconText: FluentIconGlyph.downloadGlyph
                                onClicked: root.autoConfigure(clientRow.modelData)
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            objectName: "resultText"
                            Layout.fillWidth: true
                            visible: clientRow.result !== undefined
                            text: clientRow.result ? clientRow.result.text : ""
                            color: clientRow.result && clientRow.result.ok ? Theme.success : Theme.error
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                            wrapMode: Text.WrapAnywhere
                        }
                    }
                }
            }
        }
    }

    TYToast {
        id: popupToast
        objectName: "mcpToast"
        parent: root.contentItem
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.bottomMargin: Theme.spacingMedium
    }

    component CopyRow: RowLayout {
        id: copyRow
        property string label: ""
        property string value: ""
        Layout.fillWidth: true
        spacing: Theme.spacingSmall
        Text {
            textFormat: Text.PlainText
            visible: copyRow.label !== ""
            text: copyRow.label
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
            Layout.preferredWidth: 64
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: copyRow.value
            color: Theme.text
            font.family: Theme.fontFamilyMono
            font.pixelSize: Theme.fontSizeSmall
            elide: Text.ElideMiddle
        }
        TYIconButton {
            iconSource: FluentIconGlyph.copyGlyph
            buttonSize: TYIconButton.Size.Small
            buttonStyle: TYIconButton.Style.Subtle
            toolTipText: qsTr("Copy")
            Accessible.name: copyRow.label !== "" ? qsTr("Copy %1").arg(copyRow.label) : toolTipText
            enabled: copyRow.value !== ""
            onClicked: root.copyText(copyRow.value)
        }
    }
}
