import QtQuick
import QtTest
import TessalyWindowTest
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
        win = TestWindows.create(component)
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
        // Logged in, Ctrl+L opens the user menu with the keyboard on it; Escape closes it.
        keySequence("Ctrl+L")
        tryCompare(win.userMenu, "opened", true)
        verify(win.userMenu.activeFocus)
        compare(win.userMenu.menuItems.map(function (e) { return e.text }), ["Account Settings", "Logout"])
        keyClick(Qt.Key_Escape)
        tryCompare(win.userMenu, "visible", false)
        keySequence("Ctrl+2")
        compare(win.navigation.currentIndex, 1)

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
        // The code field takes six digits and nothing else.
        typeText("12ab3456789")
        compare(win.loginDialog.smsCodeField.text, "123456")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        verify(!win.loginDialog.showing)
        // Opened again, the dialog is back on the password form.
        ctl.authManager.logout("")
        tryCompare(ctl.authManager, "isLoggedIn", false, 5000)
        win.loginDialog.show()
        compare(win.loginDialog.mode, 0)
        verify(win.loginDialog.identifierField.visible)
        verify(!win.loginDialog.smsCodeField.visible)
        tryVerify(function () { return win.loginDialog.passwordField.activeFocus }, 1000)
        // Ctrl+M leaves an open login dialog alone.
        keySequence("Ctrl+M")
        verify(!win.mcpPopup.opened)
        verify(win.loginDialog.passwordField.activeFocus)
    }

    function test_favorites_follow_the_account() {
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, "demo")
        typeInto(win.loginDialog.passwordField, "demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        var page = child("deviceListPage")
        win.navigation.currentIndex = 1
        tryVerify(function () { return page.myDeviceRows.count === 1 }, 5000)
        compare(page.myDeviceRows.row(0).name, "Office PC")
        verify(!page.myDeviceRows.row(0).favorite)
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

    function logIn() {
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, "demo")
        typeInto(win.loginDialog.passwordField, "demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
    }

    // What the person asked of the cloud is told once the cloud answered: the success only then,
    // a failure with what failed ("111222333" is no device of the account, nor a favourite).
    function test_toasts_follow_the_cloud_reply() {
        logIn()
        var page = child("deviceListPage")
        var cloud = ctl.cloudDeviceManager
        win.navigation.currentIndex = 1
        page.currentTab = 0
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_987654321") !== null }, 5000)
        var star = function () { mouseClick(findChild(findChild(win.contentItem, "deviceRow_987654321"), "favoriteButton")) }
        var stranger = { "deviceId": "111222333", "favoriteTab": true }
        var steps = [
            { act: star, toast: "Added to favorites", type: TYToast.Type.Success },
            { act: star, toast: "Removed from favorites", type: TYToast.Type.Info },
            { act: function () { page.removeRow(stranger); page.confirmRemoval() },
              toast: "The device could not be removed from favorites: no such favourite", type: TYToast.Type.Error },
            { act: function () { cloud.setDeviceRemark("111222333", "x") },
              toast: "The remark could not be saved: device not bound to this account", type: TYToast.Type.Error },
            { act: function () { cloud.unbindDevice("111222333") },
              toast: "The device could not be removed: device not bound to this account", type: TYToast.Type.Error }
        ]
        for (var i = 0; i < steps.length; ++i) {
            win.toast.show("before " + i, TYToast.Type.Info)
            steps[i].act()
            compare(win.toast.message, "before " + i, "a toast before the cloud answered")
            tryCompare(win.toast, "message", steps[i].toast, 5000)
            compare(win.toast.toastType, steps[i].type)
            if (i === 0)
                tryVerify(function () { return page.favoriteRows.length === 1 }, 5000)
        }
        tryVerify(function () { return page.favoriteRows.length === 0 }, 5000)
        win.navigation.currentIndex = 0
    }

    // Logged in, the Recent tab shows the account's connection records from the cloud, newest
    // first: device, time, length and outcome.
    function test_recent_tab_shows_the_account_records() {
        logIn()
        var page = child("deviceListPage")
        var cloud = ctl.cloudDeviceManager
        win.navigation.currentIndex = 1
        page.currentTab = 2
        // Each record is stored before the next is sent: requests sent together travel on
        // connections of their own and may reach the cloud in any order.
        var records = [function () { cloud.recordConnection("987654321", 0, "success") },
                       function () { cloud.recordConnection("987654321", 3725, "success") },
                       function () { cloud.recordConnection("555666777", 0, "failed", "host 555666777 is not online") }]
        for (var i = 0; i < records.length; ++i) {
            records[i]()
            tryVerify(function () { page.currentTab = 0; page.currentTab = 2; return page.recentRows.length === i + 1 }, 5000)
        }
        var rows = page.recentRows
        compare(rows[0].deviceId, "555666777")
        compare(rows[0].name, "555666777")
        verify(/^\d{4}-\d\d-\d\d \d\d:\d\d · 0 s · Failed: host 555666777 is not online$/.test(rows[0].detail), rows[0].detail)
        compare(rows[1].name, "Office PC")
        verify(rows[1].detail.endsWith(" · 1 h 2 min · Succeeded"), rows[1].detail)
        verify(rows[2].detail.endsWith(" · 0 s · Succeeded"), rows[2].detail)
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_555666777") !== null })
        // Searching finds records by name or ID as in the other tabs.
        page.filterText = "office"
        compare(page.visibleRows.length, 2)
        page.filterText = ""
        page.currentTab = 0
        win.navigation.currentIndex = 0
    }

    function menuRowNamed(menu, text) {
        var rows = []
        function walk(item) {
            if (item.objectName === "menuRow" && item.entry && item.entry.text === text)
                rows.push(item)
            for (var i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(menu.contentItem)
        verify(rows.length === 1, "no menu row " + text)
        return rows[0]
    }

    // Clicks the menu's entry and waits until the menu has faded out.
    function choose(menu, text) {
        mouseClick(menuRowNamed(menu, text))
        tryCompare(menu, "visible", false)
    }

    function menuTexts(menu) {
        return menu.menuItems.filter(function (e) { return e.visible !== false }).map(function (e) { return e.text })
    }

    // The rows' context menus by mouse and by the menu key, against the cloud stand-in.
    function test_row_context_menus() {
        win.loginDialog.show()
        typeInto(win.loginDialog.identifierField, "demo")
        typeInto(win.loginDialog.passwordField, "demo-password")
        keyClick(Qt.Key_Return)
        tryCompare(ctl.authManager, "isLoggedIn", true, 5000)
        var page = child("deviceListPage")
        var cloud = ctl.cloudDeviceManager
        win.navigation.currentIndex = 1
        page.currentTab = 0
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_987654321") !== null }, 5000)

        // A bound device: right-click, "Set Remark", type, Return.
        var row = findChild(win.contentItem, "deviceRow_987654321")
        mouseClick(row, 200, row.height / 2, Qt.RightButton)
        tryCompare(page.rowMenu, "opened", true)
        compare(menuTexts(page.rowMenu), ["Set Remark", "Remove"])
        verify(page.rowMenu.menuItems[1].isDestructive)
        keyClick(Qt.Key_Escape)
        tryCompare(page.rowMenu, "visible", false)
        mouseClick(row, 200, row.height / 2, Qt.RightButton)
        tryCompare(page.rowMenu, "opened", true)
        choose(page.rowMenu, "Set Remark")
        verify(page.remarkDialog.showing)
        var field = findChild(page.remarkDialog, "remarkField")
        tryVerify(function () { return field.activeFocus })
        typeText("Lab PC")
        keyClick(Qt.Key_Return)
        verify(!page.remarkDialog.showing)
        tryVerify(function () { page.refresh(); return page.myDeviceRows.count === 1 && page.myDeviceRows.row(0).name === "Lab PC" }, 5000)

        // A favourite, by the keyboard's menu key: "Edit Remark" renames it.
        cloud.addFavorite("987654321", "Office PC", "")
        tryVerify(function () { return page.favoriteRows.length === 1 }, 5000)
        page.currentTab = 1
        var list = findChild(win.contentItem, "deviceListView")
        list.forceActiveFocus()
        list.currentIndex = 0
        keyClick(Qt.Key_Menu)
        tryCompare(page.rowMenu, "opened", true)
        compare(menuTexts(page.rowMenu), ["Edit Remark", "Remove Favorite"])
        choose(page.rowMenu, "Edit Remark")
        compare(field.text, "Office PC")
        // A favourite's name cannot be emptied.
        field.selectAll()
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Return)
        verify(page.remarkDialog.showing)
        verify(field.error)
        typeText("Lab favourite")
        mouseClick(findChild(page.remarkDialog, "remarkSaveButton"))
        tryVerify(function () { return page.favoriteRows.length === 1 && page.favoriteRows[0].name === "Lab favourite" }, 5000)
        // "Remove Favorite" asks first: Escape (the keyboard is on Cancel) keeps the favourite;
        // Remove in the question removes it.
        keyClick(Qt.Key_Menu)
        tryCompare(page.rowMenu, "opened", true)
        choose(page.rowMenu, "Remove Favorite")
        verify(page.removeDialog.showing, "Remove Favorite acts without asking")
        compare(findChild(page.removeDialog, "removeText").text, "Remove Lab favourite from your favorites?")
        tryVerify(function () { return findChild(page.removeDialog, "removeCancelButton").activeFocus })
        keyClick(Qt.Key_Escape)
        verify(!page.removeDialog.showing)
        compare(page.favoriteRows.length, 1)
        keyClick(Qt.Key_Menu)
        tryCompare(page.rowMenu, "opened", true)
        choose(page.rowMenu, "Remove Favorite")
        mouseClick(findChild(page.removeDialog, "removeConfirmButton"))
        verify(!page.removeDialog.showing)
        tryVerify(function () { return page.favoriteRows.length === 0 }, 5000)
        page.currentTab = 0
        // "Remove" on the bound device asks too, then unbinds it.
        // The account's rows come from their model once the list has laid them out.
        tryVerify(function () { return findChild(win.contentItem, "deviceRow_987654321") !== null }, 5000)
        row = findChild(win.contentItem, "deviceRow_987654321")
        mouseClick(row, 200, row.height / 2, Qt.RightButton)
        tryCompare(page.rowMenu, "opened", true)
        choose(page.rowMenu, "Remove")
        verify(page.removeDialog.showing, "Remove acts without asking")
        compare(page.myDeviceRows.count, 1)
        mouseClick(findChild(page.removeDialog, "removeConfirmButton"))
        tryVerify(function () { return page.myDeviceRows.count === 0 }, 5000)

        // Back as the other tests expect it: bound again, without a remark.
        cloud.autoBindDevice("987654321")
        tryVerify(function () { page.refresh(); return page.myDeviceRows.count === 1 }, 5000)
        cloud.setDeviceRemark("987654321", "")
        tryVerify(function () { page.refresh(); return page.myDeviceRows.row(0).name === "Office PC" }, 5000)
        win.navigation.currentIndex = 0
    }
}
