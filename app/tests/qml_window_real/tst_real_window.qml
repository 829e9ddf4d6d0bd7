import QtQuick
import QtTest
import TessalyWindowTest
import Tessaly

// The root window with the real controller: the host engine stand-in brings this device's ID
// and code, the window connects by ID and code to that host (through the cloud stand-in's code
// check and the client engine stand-in), shows and ends the connection, and logs in and out.
TestCase {
    name: "RealWindow"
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
        if (item.contentItem && item.contentItem !== item && item.contentItem.parent !== item)
            return findChild(item.contentItem, name)
        return null
    }

    function child(name) {
        var item = findChild(win.contentItem, name)
        verify(item, "no item " + name)
        return item
    }

    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(text)
    }

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = TestWindows.create(component, { "remoteWindowUrl": Qt.resolvedUrl("../qml_window/FakeRemoteWindow.qml") })
        verify(win)
        ctl = child("remoteControlPage").mainController
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanupTestCase() {
        win.destroy()
    }

    function test_1_host_comes_up_live() {
        tryCompare(ctl, "deviceId", "555000111", 10000)
        tryVerify(function () { return ctl.accessCode !== "" }, 10000)
        compare(child("localDeviceId").text, "555 000 111")
        tryCompare(child("signalingStatus"), "text", "Connected", 10000)
        verify(child("nextRefreshText").text !== "Next refresh: Never", child("nextRefreshText").text)
        // A manual refresh brings a new code, shown without a restart.
        win.requestActivate()
        var first = ctl.accessCode
        mouseClick(child("showAccessCodeButton"))
        compare(child("localAccessCode").text, first)
        mouseClick(child("refreshAccessCodeButton"))
        tryVerify(function () { return ctl.accessCode !== first && ctl.accessCode !== "" }, 10000)
        compare(child("localAccessCode").text, ctl.accessCode)
    }

    function test_2_connect_show_and_close() {
        win.requestActivate()
        tryCompare(win, "active", true)
        // A wrong code: the cloud refuses it and the window says so.
        typeInto(child("remoteIdField"), "555000111")
        typeInto(child("remoteCodeField"), "wrong0")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return win.toast.message.indexOf("Error: ") === 0 }, 10000)
        verify(!win.remoteWindow || win.remoteWindow.connectionModel.count === 0)

        win.requestActivate()
        tryCompare(win, "active", true)
        typeInto(child("remoteCodeField"), ctl.accessCode)
        keyClick(Qt.Key_Return)
        verify(win.remoteWindow)
        compare(win.remoteWindow.connectionModel.count, 1)
        tryVerify(function () { return findChild(win.contentItem, "outgoing_555000111") !== null }, 10000)
        var row = findChild(win.contentItem, "outgoing_555000111")
        tryVerify(function () { return row.subtitle.indexOf("Connected") >= 0 }, 10000)
        // The host side lists the incoming connection too.
        tryVerify(function () { return ctl.hostManager.clientIds.length > 0 }, 10000)
        // Connecting again only shows the tab.
        win.connectToDevice("555000111", ctl.accessCode)
        compare(win.toast.message, "Already connected to 555000111")
        compare(win.remoteWindow.connectionModel.count, 1)
        // Closing the row ends the connection.
        mouseClick(findChild(row, "closeButton"))
        tryVerify(function () { return ctl.clientManager.connectedDeviceIds.length === 0 }, 10000)
        tryVerify(function () { return findChild(win.contentItem, "outgoing_555000111") === null })
        compare(win.remoteWindow.connectionModel.count, 0)
        // The device is remembered for the next time.
        var saved = ctl.remoteDeviceManager.deviceList
        compare(saved.length, 1)
        compare(saved[0].deviceId, "555000111")
    }

    function test_3_login_and_logout() {
        win.requestActivate()
        tryCompare(win, "active", true)
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, "demo")
        typeInto(win.loginDialog.passwordField, "demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 10000)
        compare(child("accountName").text, "demo")
        win.navigation.currentIndex = 1
        // This device binds itself to the account but is not listed among the devices to control.
        mouseClick(child("logoutButton"))
        tryCompare(ctl.authManager, "isLoggedIn", false, 10000)
        compare(child("accountName").text, "Not logged in")
        win.navigation.currentIndex = 0
    }

    // The cloud's announcement hides a picture in nested tags: it shows as text and is never fetched.
    // A picture loaded after the text was laid out fails before the check, so a load the text had
    // started has been asked of the network by then.
    function test_4_the_announcement_fetches_nothing() {
        var message = findChild(child("announcementBar"), "message")
        tryVerify(function () { return message.text.indexOf("Maintenance tonight") === 0 }, 10000)
        verify(message.implicitWidth > 0)
        var probe = Qt.createQmlObject("import QtQuick; Image { source: \"" + fetchLog.baseUrl + "/probe.png\" }",
                                       win.contentItem)
        tryVerify(function () { return probe.status === Image.Error || probe.status === Image.Ready }, 10000)
        probe.destroy()
        compare(fetchLog.count("/probe.png"), 1)
        compare(fetchLog.count("/pic.png"), 0)
        verify(message.text.indexOf("&lt;im") > 0, message.text)
    }
}
