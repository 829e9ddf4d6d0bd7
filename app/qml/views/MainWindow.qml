import QtQuick
import QtQuick.Window
import Tessaly

// The root window. Until its pages exist it shows this device's ID and access code.
Window {
    id: root

    width: 1280
    height: 800
    visible: true
    title: "Palvane"

    MainController {
        id: controller
    }

    Component.onCompleted: controller.initialize()
    Component.onDestruction: controller.shutdown()

    // Closing hides the window to the tray; where the desktop has no tray, it quits.
    onClosing: function (close) {
        if (SystemTrayManager.available) {
            close.accepted = false
            root.hide()
            SystemTrayManager.minimizeToTray()
        } else {
            SystemTrayManager.quit()
        }
    }

    Connections {
        target: SystemTrayManager
        function onShowWindowRequested() {
            root.show()
            root.raise()
            root.requestActivate()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            objectName: "deviceIdText"
            text: "Device ID: " + controller.deviceId
            font.pixelSize: 28
        }
        Text {
            objectName: "accessCodeText"
            text: "Access Code: " + controller.accessCode
            font.pixelSize: 28
        }
        Text {
            text: "Next refresh: " + controller.nextAccessCodeRefreshTime + "    Signaling: " + controller.signalingStatusText
            font.pixelSize: 16
        }
    }
}
