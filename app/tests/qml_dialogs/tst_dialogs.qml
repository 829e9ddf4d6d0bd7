import QtQuick
import QtTest
import TessalyWindowTest
import Tessaly

// Every dialog, popup and menu of the interface opened once in a real window (under Xvfb): a QML
// module that one of them imports and the machine lacks fails here rather than in a person's hands.
TestCase {
    id: testCase
    name: "Dialogs"
    when: windowShown

    property var win: null
    property var ctl: null

    function findChild(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var kids = item.children !== undefined ? item.children : []
        for (var i = 0; i < kids.length; ++i) {
            var found = findChild(kids[i], name)
            if (found)
                return found
        }
        return null
    }

    function initTestCase() {
        failOnWarning(/is not installed|plugin cannot be loaded|No such file or directory/)
        var component = Qt.createComponent("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = TestWindows.create(component)
        verify(win)
        win.requestActivate()
        tryCompare(win, "active", true)
        ctl = findChild(win.contentItem, "remoteControlPage").mainController
    }

    function cleanupTestCase() {
        win.destroy()
    }

    // Opens a popup-like object (open() or show()) and closes it again.
    function openAndClose(dialog, openedProperty) {
        if (typeof dialog.open === "function")
            dialog.open()
        else
            dialog.show()
        tryVerify(function () { return dialog[openedProperty] === true }, 3000, dialog + " did not open")
        if (typeof dialog.close === "function")
            dialog.close()
        else
            dialog.hide()
        tryVerify(function () { return dialog.visible === false }, 3000, dialog + " did not close")
    }

    function test_main_window_dialogs_data() {
        return [
            { tag: "login", name: "loginDialog", flag: "showing" },
            { tag: "mcp", name: "mcpPopup", flag: "opened" },
            { tag: "upgrade", name: "upgradeDialog", flag: "showing" },
            { tag: "server error", name: "serverErrorDialog", flag: "showing" },
            { tag: "authorization", name: "authorizationDialog", flag: "showing" },
            { tag: "user menu", name: "userMenu", flag: "opened" }
        ]
    }

    function test_main_window_dialogs(data) {
        openAndClose(win[data.name], data.flag)
    }

    function test_device_list_menus() {
        var page = findChild(win.contentItem, "deviceListPage")
        openAndClose(page.rowMenu, "opened")
        openAndClose(page.remarkDialog, "showing")
        var selector = findChild(win.contentItem, "deviceSelector")
        verify(ctl.remoteDeviceManager.saveDevice("123123123", "code"))
        tryVerify(function () { return selector.enabled })
        selector.open()
        tryCompare(selector.popup, "opened", true)
        selector.popup.close()
        ctl.remoteDeviceManager.removeDevice("123123123")
    }

    function inside(item, name) {
        for (var p = item; p; p = p.parent) {
            if (p.objectName === name)
                return true
        }
        return false
    }

    // The upload dialog's file list is a stop of the Tab chain going forwards (Qt's dialog ran
    // folder bar -> filter and reached the list only with Shift+Tab).
    function test_upload_dialog_list_is_in_the_tab_chain() {
        verify(win.showRemoteWindow("111222334"))
        var remote = win.remoteWindow
        remote.requestActivate()
        tryCompare(remote, "active", true)
        var dialog = remote.uploadDialog
        dialog.currentFolder = Qt.resolvedUrl(".")
        dialog.open()
        tryVerify(function () { return inside(remote.activeFocusItem, "fileDialogListView") }, 3000,
                  "the dialog does not start in its list")
        var list = remote.activeFocusItem
        while (list.objectName !== "fileDialogListView")
            list = list.parent
        // The session window puts the list in the chain once the dialog shows.
        tryVerify(function () { return list.activeFocusOnTab }, 3000, "the list was not put in the Tab chain")
        var stops = []
        var reachedList = false
        for (var i = 0; i < 20 && !reachedList; ++i) {
            keyClick(Qt.Key_Tab)
            var now = remote.activeFocusItem
            stops.push(String(now))
            reachedList = inside(now, "fileDialogListView")
        }
        verify(reachedList, "Tab never reaches the file list: " + stops.join(", "))
        // Shift+Tab from the list goes back to the folder bar.
        keyClick(Qt.Key_Backtab)
        verify(!inside(remote.activeFocusItem, "fileDialogListView"))
        dialog.close()
        tryVerify(function () { return dialog.visible === false })
        remote.close()
        tryVerify(function () { return win.remoteWindow === null })
    }

    // The session window's file dialog (Qt's own, drawn in QML, which needs Qt.labs.folderlistmodel),
    // its confirmation dialog, transfer drawer, session menu and submenus.
    function test_session_window_dialogs() {
        verify(win.showRemoteWindow("111222333"))
        var remote = win.remoteWindow
        remote.requestActivate()
        tryCompare(remote, "active", true)
        openAndClose(remote.uploadDialog, "visible")
        openAndClose(remote.transferDrawer, "opened")
        var trust = remote.confirmationDialog
        trust.showConfirmation("c1", "111222333", "click", { "x": 1 }, "high", ["reason"], 30)
        tryVerify(function () { return trust.visible })
        trust.clearAll()
        tryVerify(function () { return !trust.visible })
        var tb = remote.toolButtonItem
        openAndClose(tb.menu, "opened")
        for (var key in tb.submenus)
            openAndClose(tb.submenus[key], "opened")
        remote.close()
        tryVerify(function () { return win.remoteWindow === null })
    }
}
