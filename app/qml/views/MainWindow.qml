import QtQuick
import QtQuick.Window

// The root window. It stays empty until the main window's pages exist.
Window {
    id: root

    width: 1280
    height: 800
    visible: true
    title: "Palvane"
}
