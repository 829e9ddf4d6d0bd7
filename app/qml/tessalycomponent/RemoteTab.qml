import QtQuick
import QtQuick.Layouts
import Tessaly 1.0
import "RemoteLogic.js" as Logic

// One session's tab: title, route, latency and a close button.
Rectangle {
    id: root

    property string deviceId: ""
    property string deviceName: ""
    property int ping: 0
    property string connectionState: "connected"
    property bool isActive: false
    property int frameWidth: 0
    property int frameHeight: 0
    property int frameRate: 0
    property string routeType: ""

    signal clicked()
    signal closeRequested()

    Accessible.role: Accessible.PageTab
    Accessible.name: deviceName !== "" ? deviceName : deviceId
    Accessible.description: toolTipText
    Accessible.selectable: true
    Accessible.selected: isActive
    Accessible.onPressAction: root.clicked()

    implicitWidth: 250
    implicitHeight: 28
    radius: Theme.radiusSmall
    color: isActive ? Theme.surfaceVariant : (bodyArea.containsMouse ? Theme.surfaceHover : Theme.surface)
    border.width: Theme.borderWidthThin
    border.color: isActive ? Theme.primary : Theme.border
    Behavior on color { ColorAnimation { duration: Theme.animationDurationFast } }

    readonly property bool connected: connectionState === "connected"
    readonly property string toolTipText: connectionState === "connecting" ? qsTr("Connecting...")
        : (frameWidth <= 0 || frameHeight <= 0) ? qsTr("Video information is unavailable")
        : qsTr("Resolution: %1 \u00d7 %2\nFrame rate: %3 fps").arg(frameWidth).arg(frameHeight).arg(frameRate)

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingXSmall
        spacing: Theme.spacingXSmall

        Text {
            text: FluentIconGlyph.devicesGlyph
            font.family: "Segoe Fluent Icons"
            font.pixelSize: 14
            color: Theme.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingXSmall
            Text {
                Layout.fillWidth: true
                text: root.deviceName !== "" ? root.deviceName : root.deviceId
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
                font.weight: root.isActive ? Theme.fontWeightDemiBold : Font.Normal
                color: Theme.text
                elide: Text.ElideRight
            }
            Rectangle {
                objectName: "routeDot"
                visible: root.connected && root.routeType !== ""
                width: 7; height: 7; radius: 3.5
                color: root.routeType === "relay" ? "#FFA726"
                       : (root.routeType === "direct" || root.routeType === "stun") ? "#66BB6A" : Theme.textDisabled
            }
            Text {
                objectName: "routeLabel"
                visible: root.connected && root.routeType !== ""
                text: Logic.routeLabel(root.routeType)
                font.family: Theme.fontFamilyMono
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textSecondary
            }
            Rectangle {
                objectName: "latencyDot"
                visible: root.connected
                width: 7; height: 7; radius: 3.5
                color: [Theme.success, Theme.warning, Theme.error][Logic.latencyLevel(root.ping)]
                Behavior on color { ColorAnimation { duration: Theme.animationDurationFast } }
            }
            Text {
                objectName: "latencyText"
                visible: root.connected
                text: root.ping + " ms"
                font.family: Theme.fontFamilyMono
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textSecondary
            }
            Text {
                objectName: "connectingText"
                visible: root.connectionState === "connecting"
                text: qsTr("Connecting...")
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall - 1
                color: Theme.textSecondary
            }
        }
        Rectangle {
            id: closeButton
            objectName: "closeButton"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Close session")
            Accessible.onPressAction: root.closeRequested()
            Layout.minimumWidth: 16
            Layout.minimumHeight: 16
            width: 16; height: 16; radius: 8
            color: closeArea.containsMouse ? Theme.error : "transparent"
            Behavior on color { ColorAnimation { duration: Theme.animationDurationFast } }
            Text {
                anchors.centerIn: parent
                text: FluentIconGlyph.cancelGlyph
                font.family: "Segoe Fluent Icons"
                font.pixelSize: 8
                color: closeArea.containsMouse ? Theme.textOnPrimary : Theme.textSecondary
            }
        }
    }

    MouseArea {
        id: bodyArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width - 24
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
    MouseArea {
        id: closeArea
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 24
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.closeRequested()
    }

    TYToolTip {
        text: root.toolTipText
        visible: bodyArea.containsMouse
    }
}
