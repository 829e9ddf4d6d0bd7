import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

// The page over the application's own main controller (constructed, never initialised, so no
// engine or skill host starts): what it stores, and what a new start shows.
PageTestCase {
    name: "SettingsWithController"

    Component {
        id: realControllerComponent
        MainController {}
    }

    function test_aiSettingsKeptAcrossRestart() {
        var controller = createTemporaryObject(realControllerComponent, this)
        var page = makePage(controller)
        var toasts = toastSpy(page)
        openSection(page, "aiSection")
        mouseClick(child(page, "skillHostSwitch"))
        pick(child(page, "confirmModeCombo"), 1)
        var field = child(page, "skillsDirField")
        field.text = "  /srv/skills one  "
        mouseClick(child(page, "addSkillsDirBtn"))
        field.text = "/srv/skills two"
        mouseClick(child(page, "addSkillsDirBtn"))
        compare(controller.extraSkillsDirs, ["/srv/skills one", "/srv/skills two"])
        var repeater = child(page, "skillsDirRepeater")
        // The new cards are placed on the next layout pass.
        tryVerify(function() { return repeater.itemAt(1).y > repeater.itemAt(0).y })
        mouseClick(findChild(child(page, "skillsDirRepeater").itemAt(0), "removeSkillsDirBtn"))
        compare(controller.extraSkillsDirs, ["/srv/skills two"])
        compare(toasts.count, 5)
        compare(PageTestSupport.storedText("skillHostEnabled"), "0")
        compare(PageTestSupport.storedText("trustConfirmMode"), "auto_approve")
        compare(JSON.parse(PageTestSupport.storedText("extraSkillsDirs")), ["/srv/skills two"])

        var nextController = createTemporaryObject(realControllerComponent, this)
        var next = makePage(nextController)
        compare(child(next, "skillHostSwitch").checked, false)
        compare(child(next, "confirmModeCombo").displayText, "Auto Approve")
        compare(findChild(child(next, "skillsDirRepeater").itemAt(0), "skillsDirPath").text, "/srv/skills two")
    }

    function test_storedServersAndNoHost() {
        PageTestSupport.storeText("turnServersJson",
            '[{"urls":["stun:s.example:3478"]},{"urls":["turn:t.example:3478"],"username":"u","credential":"c"}]')
        var controller = createTemporaryObject(realControllerComponent, this)
        var page = makePage(controller)
        tryCompare(page.serverListModel, "length", 2)
        compare(page.serverListModel, [{ index: 0, url: "stun:s.example:3478", isTurn: false },
                                        { index: 1, url: "turn:t.example:3478", isTurn: true }])
        page.removeServerAt(0, "stun:s.example:3478")
        compare(page.serverListModel, [{ index: 0, url: "turn:t.example:3478", isTurn: true }])
        // No engine host runs: the lock row stays away.
        compare(child(page, "autoLockRow").visible, false)
    }
}
