pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// The open connections: the remote devices this device controls (state from the client
// manager) and the devices connected to this one (from the host manager). Each row can be ended.
TYCard {
    id: root

    property var clientManager: null
    property var hostManager: null
    // deviceId -> last state text reported for an outgoing connection.
    property var outgoingStates: ({})
    property var outgoing: clientManager ? clientManager.connectedDeviceIds : []
    // The clients connected to this device, as a model of rows (a connect inserts one row).
    readonly property var incoming: hostManager && hostManager.clientModel ? hostManager.clientModel : null
    readonly property int incomingCount: incoming ? incoming.count : 0
    readonly property int total: outgoing.length + incomingCount
    // Rows shown at once; more scroll, and only the rows in view are made.
    property int visibleRows: 5

    signal disconnectRequested(string deviceId)
    signal showRequested(string deviceId)

    implicitHeight: column.implicitHeight + 2 * Theme.spacingXLarge

    function stateText(state) {
        switch (state) {
        case "connected": return qsTr("Connected")
        case "connecting": return qsTr("Connecting...")
        case "failed": return qsTr("Connection failed")
        case "disconnected": return qsTr("Disconnected")
        // The host engine reports the states of the clients connected to this device in fixed
        // Chinese: shown in the interface's language. Any other text is shown as it came.
        case "已连接": return qsTr("Connected")
        case "认证中...": return qsTr("Authenticating...")
        case "已断开": return qsTr("Disconnected", "a client of this device")
        default: return state ? state : qsTr("Connecting...")
        }
    }

    Connections {
        target: root.clientManager
        function onConnectionStateChanged(deviceId, state, hostInfo) {
            var states = Object.assign({}, root.outgoingStates)
            states[deviceId] = state
            root.outgoingStates = states
        }
        function onConnectionRemoved(deviceId) {
            var states = Object.assign({}, root.outgoingStates)
            delete states[deviceId]
            root.outgoingStates = states
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spacingXLarge
        spacing: Theme.spacingSmall

        RowLayout {
            Layout.fillWidth: true
            Text {
                textFormat: Text.PlainText
                text: qsTr("Connections")
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeLarge
                font.weight: Theme.fontWeightDemiBold
            }
            TYBadge {
                visible: root.total > 0
                count: root.total
            }
            Item { Layout.fillWidth: true }
        }

        Text {
            textFormat: Text.PlainText
            objectName: "noConnections"
            visible: root.total === 0
            text: qsTr("No active connections")
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeMedium
        }

        Repeater {
            model: root.outgoing
            delegate: ConnectionRow {
                required property string modelData
                Layout.fillWidth: true
                objectName: "outgoing_" + modelData
                glyph: FluentIconGlyph.remoteGlyph
                title: modelData
                subtitle: qsTr("Controlling · %1").arg(root.stateText(root.outgoingStates[modelData]))
                showOpen: true
                onOpenClicked: root.showRequested(modelData)
                onCloseClicked: root.disconnectRequested(modelData)
            }
        }

        ListView {
            id: incomingList
            objectName: "incomingList"
            Layout.fillWidth: true
            visible: root.incomingCount > 0
            Layout.preferredHeight: Math.min(root.incomingCount, root.visibleRows) * (52 + spacing) - spacing
            clip: true
            spacing: Theme.spacingSmall
            boundsBehavior: Flickable.StopAtBounds
            model: root.incoming
            // A burst of connects before the rows in view puts a new row in view and an old one
            // out of it at each: the row that leaves is taken for the one that comes, not made anew.
            reuseItems: true
            ScrollBar.vertical: ScrollBar {
                policy: incomingList.contentHeight > incomingList.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }
            delegate: ConnectionRow {
                required property string connectionId
                required property string username
                required property string deviceLabel
                required property string clientState
                width: ListView.view.width
                objectName: "incoming_" + connectionId
                glyph: FluentIconGlyph.devicesGlyph
                title: username !== "" ? username : deviceLabel
                subtitle: qsTr("Controlling this device · %1").arg(root.stateText(clientState))
                onCloseClicked: root.hostManager.kickClient(connectionId)
            }
        }
    }

    component ConnectionRow: Rectangle {
        id: row
        property string glyph
        property string title
        property string subtitle
        property bool showOpen: false
        signal openClicked()
        signal closeClicked()

        implicitHeight: 52
        radius: Theme.radiusSmall
        color: rowMouse.containsMouse ? Theme.surfaceHover : Theme.surfaceVariant

        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.NoButton
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingMedium
            anchors.rightMargin: Theme.spacingSmall
            spacing: Theme.spacingMedium
            Text {
                textFormat: Text.PlainText
                text: row.glyph
                font.family: "Segoe Fluent Icons"
                font.pixelSize: Theme.iconSizeMedium
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.title
                    color: Theme.text
                    font.family: Theme.fontFamilyMono
                    font.pixelSize: Theme.fontSizeMedium
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "subtitleText"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.subtitle
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                    elide: Text.ElideRight
                }
            }
            TYIconButton {
                objectName: "openButton"
                visible: row.showOpen
                iconSource: FluentIconGlyph.tVMonitorGlyph
                buttonSize: TYIconButton.Size.Small
                buttonStyle: TYIconButton.Style.Transparent
                toolTipText: qsTr("Show")
                Accessible.name: toolTipText
                onClicked: row.openClicked()
            }
            TYIconButton {
                objectName: "closeButton"
                iconSource: FluentIconGlyph.cancelGlyph
                buttonSize: TYIconButton.Size.Small
                buttonStyle: TYIconButton.Style.Transparent
                iconHoverColor: Theme.error
                toolTipText: qsTr("Disconnect")
                Accessible.name: toolTipText
                onClicked: row.closeClicked()
            }
        }
    }
}
