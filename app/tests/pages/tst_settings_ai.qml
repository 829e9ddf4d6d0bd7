import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

PageTestCase {
    name: "SettingsAi"

    function test_withoutController() {
        var page = makePage()
        var toasts = toastSpy(page)
        openSection(page, "aiSection")
        var sw = child(page, "skillHostSwitch")
        compare(sw.checked, true)
        compare(child(page, "confirmModeCombo").displayText, "Manual Confirm")
        verify(child(page, "noSkillsDirsText").visible)
        mouseClick(sw)
        pick(child(page, "confirmModeCombo"), 1)
        var field = child(page, "skillsDirField")
        field.text = "/opt/skills"
        mouseClick(child(page, "addSkillsDirBtn"))
        compare(field.text, "/opt/skills")
        compare(toasts.count, 0)
    }

    function test_skillsSwitch() {
        var controller = makeController()
        var page = makePage(controller)
        var toasts = toastSpy(page)
        openSection(page, "aiSection")
        var sw = child(page, "skillHostSwitch")
        mouseClick(sw)
        compare(controller.skillHostEnabled, false)
        compare(toastAt(toasts, 0), ["Skills disabled", TYToast.Type.Info])
        mouseClick(sw)
        compare(controller.skillHostEnabled, true)
        compare(toastAt(toasts, 1), ["Skills enabled", TYToast.Type.Info])
        // A change made elsewhere is followed without a toast.
        controller.skillHostEnabled = false
        compare(sw.checked, false)
        compare(toasts.count, 2)
    }

    // Stored mode, entry picked, mode written, toast.
    function test_confirmMode_data() {
        return [
            { tag: "manual to auto", from: "manual", entry: 1, mode: "auto_approve",
              toast: ["Operations will be auto-approved", TYToast.Type.Warning] },
            { tag: "auto to manual", from: "auto_approve", entry: 0, mode: "manual",
              toast: ["Operations require manual confirmation", TYToast.Type.Info] },
            { tag: "manual again", from: "manual", entry: 0, mode: "manual", toast: null },
            { tag: "auto again", from: "auto_approve", entry: 1, mode: "auto_approve", toast: null }
        ]
    }
    function test_confirmMode(data) {
        var controller = makeController({ "trustConfirmMode": data.from })
        var page = makePage(controller)
        var toasts = toastSpy(page)
        var combo = child(page, "confirmModeCombo")
        compare(combo.currentIndex, data.from === "auto_approve" ? 1 : 0)
        openSection(page, "aiSection")
        pick(combo, data.entry)
        compare(controller.trustConfirmMode, data.mode)
        compare(toasts.count, data.toast ? 1 : 0)
        if (data.toast)
            compare(toastAt(toasts, 0), data.toast)
    }

    function test_confirmModeSetAtStartOrElsewhereShowsNoToast() {
        var controller = makeController({ "trustConfirmMode": "auto_approve" })
        var page = createTemporaryObject(pageComponent, this, { "width": width, "height": height })
        var toasts = toastSpy(page)
        page.mainController = controller
        compare(child(page, "confirmModeCombo").displayText, "Auto Approve")
        controller.trustConfirmMode = "manual"
        compare(child(page, "confirmModeCombo").displayText, "Manual Confirm")
        compare(toasts.count, 0)
    }

    // Field text, list before, list after, toast.
    function test_addFolder_data() {
        return [
            { tag: "trimmed", typed: "  /opt/skills  ", before: [], after: ["/opt/skills"],
              toast: ["Skills directory added. Skill host will reload.", TYToast.Type.Success] },
            { tag: "kept as typed", typed: "C:\\Tools\\Skills", before: ["/a"], after: ["/a", "C:\\Tools\\Skills"],
              toast: ["Skills directory added. Skill host will reload.", TYToast.Type.Success] },
            { tag: "other letter case is another folder", typed: "/Opt/Skills", before: ["/opt/skills"],
              after: ["/opt/skills", "/Opt/Skills"],
              toast: ["Skills directory added. Skill host will reload.", TYToast.Type.Success] },
            { tag: "already listed", typed: "/opt/skills", before: ["/opt/skills"], after: ["/opt/skills"],
              toast: ["Skills directory is already in the list", TYToast.Type.Info] },
            { tag: "already listed after trimming", typed: " /opt/skills", before: ["/opt/skills"],
              after: ["/opt/skills"], toast: ["Skills directory is already in the list", TYToast.Type.Info] }
        ]
    }
    function test_addFolder(data) {
        var controller = makeController({ "extraSkillsDirs": data.before })
        var page = makePage(controller)
        var toasts = toastSpy(page)
        openSection(page, "aiSection")
        var field = child(page, "skillsDirField")
        mouseClick(field)
        typeText(data.typed)
        compare(field.text, data.typed)
        mouseClick(child(page, "addSkillsDirBtn"))
        compare(controller.extraSkillsDirs, data.after)
        compare(field.text, "")
        verify(!child(page, "addSkillsDirBtn").enabled)
        compare(toasts.count, 1)
        compare(toastAt(toasts, 0), data.toast)
        // Only a new folder reaches the controller (and restarts the skill host there).
        compare(controller.calls.length, data.after.length - data.before.length)
        var paths = []
        for (var i = 0; i < data.after.length; ++i)
            paths.push(findChild(child(page, "skillsDirRepeater").itemAt(i), "skillsDirPath").text)
        compare(paths, data.after)
    }

    function test_addFolderWithKeyboard() {
        var controller = makeController()
        var page = makePage(controller)
        openSection(page, "aiSection")
        var field = child(page, "skillsDirField")
        field.forceActiveFocus()
        typeText("/srv/skills")
        keyClick(Qt.Key_Return)
        compare(controller.extraSkillsDirs, ["/srv/skills"])
        // Blanks alone name no folder: Add stays off and Return does nothing.
        typeText("   ")
        verify(!child(page, "addSkillsDirBtn").enabled)
        keyClick(Qt.Key_Return)
        compare(controller.calls, ["add:/srv/skills"])
        // Tab from the field reaches Add, and Space presses it.
        field.text = "/srv/more"
        keyClick(Qt.Key_Tab)
        verify(child(page, "addSkillsDirBtn").activeFocus)
        keyClick(Qt.Key_Space)
        compare(controller.extraSkillsDirs, ["/srv/skills", "/srv/more"])
    }

    function test_removeFolder() {
        var controller = makeController({ "extraSkillsDirs": ["/a", "/b", "/c"] })
        var page = makePage(controller)
        var toasts = toastSpy(page)
        openSection(page, "aiSection")
        var repeater = child(page, "skillsDirRepeater")
        mouseClick(findChild(repeater.itemAt(1), "removeSkillsDirBtn"))
        compare(controller.extraSkillsDirs, ["/a", "/c"])
        compare(toastAt(toasts, 0), ["Skills directory removed", TYToast.Type.Info])
        mouseClick(findChild(repeater.itemAt(0), "removeSkillsDirBtn"))
        mouseClick(findChild(repeater.itemAt(0), "removeSkillsDirBtn"))
        compare(controller.extraSkillsDirs, [])
        compare(repeater.count, 0)
        verify(child(page, "noSkillsDirsText").visible)
        compare(toasts.count, 3)
    }

    function test_longPathElidedInTheMiddle() {
        var longPath = "/srv/" + "very-long-folder-name/".repeat(20) + "skills"
        var controller = makeController({ "extraSkillsDirs": [longPath] })
        var page = makePage(controller)
        openSection(page, "aiSection")
        var path = findChild(child(page, "skillsDirRepeater").itemAt(0), "skillsDirPath")
        verify(path.truncated)
        compare(path.lineCount, 1)
        compare(path.elide, Text.ElideMiddle)
    }
}
