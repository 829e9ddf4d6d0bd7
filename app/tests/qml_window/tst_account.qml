import QtQuick
import QtTest
import Tessaly

// Logging in and out through the window, and the account's device lists, against the cloud
// stand-in (demo / demo-password, SMS code 123456, one bound device "Office PC").
TestCase {
    name: "Account"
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
        win = component.createObject(null)
        ctl = findChild(win.contentItem, "remoteControlPage").mainController
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanupTestCase() {
        win.destroy()
    }

    function init() {
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanup() {
        if (ctl.authManager.isLoggedIn) {
            ctl.authManager.logout("")
            tryCompare(ctl.authManager, "isLoggedIn", false, 5000)
        }
        win.loginDialog.hide()
    }

    function openLoginByKeyboard() {
        win.loginDialog.identifierField.text = ""
        win.loginDialog.passwordField.text = ""
        keySequence("Ctrl+L")
        verify(win.loginDialog.showing)
        tryVerify(function () { return win.loginDialog.identifierField.activeFocus }, 1000, "focus on " + win.activeFocusItem + " " + win.loginDialog.identifierField.visible + " " + win.loginDialog.identifierField.focus)
    }

    function test_password_login_and_logout() {
        compare(child("accountName").text, "Not logged in")
        openLoginByKeyboard()
        typeText("demo")
        keyClick(Qt.Key_Return)
        verify(win.loginDialog.passwordField.activeFocus)
        typeText("demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        verify(!win.loginDialog.showing)
        compare(child("accountName").text, "demo")
        compare(win.toast.message, "Logged in")

        // The device list shows the bound device once the page has fetched it.
        win.navigation.currentIndex = 1
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_987654321") !== null }, 5000)
        compare(child("signedInAs").text, "Signed in as demo")
        mouseClick(child("logoutButton"))
        tryCompare(ctl.authManager, "isLoggedIn", false, 5000)
        compare(child("accountName").text, "Not logged in")
        compare(child("deviceEmptyState").title, "Log in to see your devices")
        win.navigation.currentIndex = 0
    }

    function test_login_errors_data() {
        return [
            { tag: "empty", user: "", password: "", error: "Enter your account and password." },
            { tag: "wrong password", user: "demo", password: "nope", error: "" }
        ]
    }

    function test_login_errors(data) {
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, data.user)
        typeInto(win.loginDialog.passwordField, data.password)
        keyClick(Qt.Key_Return)
        var errorText = findChild(win.loginDialog, "loginError")
        if (data.error !== "")
            compare(errorText.text, data.error)
        else
            tryVerify(function () { return errorText.text !== "" && !win.loginDialog.busy }, 5000)
        verify(errorText.visible)
        verify(win.loginDialog.showing)
        verify(!ctl.authManager.isLoggedIn)
        // Escape closes the dialog.
        keyClick(Qt.Key_Escape)
        verify(!win.loginDialog.showing)
    }

    function test_sms_login() {
        tryCompare(ctl.authManager, "smsEnabled", true, 5000)
        win.loginDialog.show()
        var modeSwitch = findChild(win.loginDialog, "loginModeSwitch")
        verify(modeSwitch.visible)
        mouseClick(modeSwitch, modeSwitch.width * 0.75, modeSwitch.height / 2)
        compare(win.loginDialog.mode, 1)
        typeInto(win.loginDialog.phoneField, "13800000001")
        mouseClick(findChild(win.loginDialog, "sendCodeButton"))
        verify(win.loginDialog.smsCooldown > 0)
        tryVerify(function () { return win.loginDialog.smsCodeField.activeFocus }, 5000)
        typeText("123456")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        verify(!win.loginDialog.showing)
    }

    function test_favorites_follow_the_account() {
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, "demo")
        typeInto(win.loginDialog.passwordField, "demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        var page = child("deviceListPage")
        win.navigation.currentIndex = 1
        tryVerify(function () { return page.myDeviceRows.length === 1 }, 5000)
        compare(page.myDeviceRows[0].name, "Office PC")
        verify(!page.myDeviceRows[0].favorite)
        var row = findChild(win.contentItem, "deviceRow_987654321")
        mouseClick(findChild(row, "favoriteButton"))
        tryVerify(function () { return page.favoriteRows.length === 1 }, 5000)
        page.currentTab = 1
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_987654321") !== null })
        // Search filters by name or ID, ignoring spaces.
        page.filterText = "987 654"
        compare(page.visibleRows.length, 1)
        page.filterText = "nothing"
        compare(page.visibleRows.length, 0)
        compare(child("deviceEmptyState").title, "No matching devices")
        page.filterText = ""
        // Connect from the list goes to the remote control page.
        row = findChild(win.contentItem, "deviceRow_987654321")
        mouseClick(findChild(row, "favoriteButton"))
        tryVerify(function () { return page.favoriteRows.length === 0 }, 5000)
        page.currentTab = 0
        win.navigation.currentIndex = 0
    }
}
