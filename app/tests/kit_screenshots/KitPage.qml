import QtQuick
import QtQuick.Controls.Basic
import Tessaly 1.0

// The kit's components on a few pages, for screenshots in each theme: showPage(n) shows page n.
ApplicationWindow {
    id: window

    readonly property var pages: ["BasicPage.qml", "ControlsPage.qml", "DataPage.qml", "OverlayPage.qml"]
    readonly property var pageNames: ["basic", "controls", "data", "overlays"]
    readonly property int pageCount: pages.length
    property int page: 0

    function applyTheme(theme) {
        Theme.currentTheme = theme
    }

    // -1 unloads the page.
    function showPage(n) {
        page = n
        loader.source = n >= 0 && n < pages.length ? pages[n] : ""
        return n < 0 || loader.status === Loader.Ready
    }

    width: 1640
    height: 900
    visible: true
    color: Theme.background

    Loader {
        id: loader

        anchors.fill: parent
        asynchronous: false
    }
}
