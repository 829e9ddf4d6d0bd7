import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

PageTestCase {
    name: "SettingsSecurity"

    readonly property bool debugBuild: Qt.application.version.indexOf("Debug") !== -1 || Qt.application.version === "0.0.0.1"

    function test_intervalEntries() {
        var combo = child(makePage(), "accessCodeRefreshCombo")
        var expected = ["Never", "30 Minutes", "2 Hours", "6 Hours", "12 Hours", "24 Hours"]
        if (debugBuild)
            expected.splice(1, 0, "1 Minute (Debug)")
        compare(entries(combo), expected)
    }

    // What the box shows for what is stored (nothing, listed values, unlisted values).
    function test_intervalShown_data() {
        return [
            { tag: "nothing stored", stored: "", shown: "2 Hours" },
            { tag: "never", stored: "-1", shown: "Never" },
            { tag: "30 minutes", stored: "30", shown: "30 Minutes" },
            { tag: "24 hours", stored: "1440", shown: "24 Hours" },
            { tag: "unlisted 999", stored: "999", shown: "2 Hours" },
            { tag: "one minute", stored: "1", shown: debugBuild ? "1 Minute (Debug)" : "2 Hours" }
        ]
    }
    function test_intervalShown(data) {
        if (data.stored !== "")
            PageTestSupport.storeText("accessCodeRefreshInterval", data.stored)
        var combo = child(makePage(), "accessCodeRefreshCombo")
        compare(combo.displayText, data.shown)
        // Showing a value never writes it.
        compare(PageTestSupport.storedText("accessCodeRefreshInterval"), data.stored)
    }

    // A pick stores the entry's minutes, without a toast.
    function test_intervalPicked_data() {
        return [
            { tag: "never", entry: "Never", stored: "-1" },
            { tag: "30 minutes", entry: "30 Minutes", stored: "30" },
            { tag: "2 hours on an empty store", entry: "2 Hours", stored: "120" },
            { tag: "12 hours", entry: "12 Hours", stored: "720" }
        ]
    }
    function test_intervalPicked(data) {
        var page = makePage()
        var toasts = toastSpy(page)
        openSection(page, "securitySection")
        var combo = child(page, "accessCodeRefreshCombo")
        pick(combo, entries(combo).indexOf(data.entry))
        compare(PageTestSupport.storedText("accessCodeRefreshInterval"), data.stored)
        compare(combo.displayText, data.entry)
        compare(toasts.count, 0)
    }

    Component {
        id: viewModelComponent
        ConfigViewModel {}
    }
    Component {
        id: changeSpyComponent
        SignalSpy {}
    }

    function test_intervalRepickWritesNothing() {
        PageTestSupport.storeText("accessCodeRefreshInterval", "360")
        var page = makePage()
        openSection(page, "securitySection")
        var observer = createTemporaryObject(viewModelComponent, this)
        var changes = createTemporaryObject(changeSpyComponent, this,
                                            { target: observer, signalName: "accessCodeRefreshIntervalChanged" })
        var combo = child(page, "accessCodeRefreshCombo")
        pick(combo, entries(combo).indexOf("6 Hours"))
        compare(changes.count, 0)
        pick(combo, entries(combo).indexOf("Never"))
        compare(changes.count, 1)
        compare(changes.signalArguments[0][0], -1)
    }

    function test_privacySwitchKeptAcrossRestart() {
        var page = makePage()
        openSection(page, "securitySection")
        var sw = child(page, "privacyScreenSwitch")
        compare(sw.checked, false)
        mouseClick(sw)
        compare(PageTestSupport.storedText("autoPrivacyScreenOnConnect"), "1")
        PageTestSupport.restartStore()
        var again = makePage()
        compare(child(again, "privacyScreenSwitch").checked, true)
        openSection(again, "securitySection")
        mouseClick(child(again, "privacyScreenSwitch"))
        compare(PageTestSupport.storedText("autoPrivacyScreenOnConnect"), "0")
        compare(child(again, "privacyScreenSwitch").checked, false)
    }

    // The lock row is there only while a host that offers the feature runs.
    function test_lockRowVisibility() {
        var page = makePage()
        // A folded section hides its rows whatever they say; the rule is the row's own.
        openSection(page, "securitySection")
        compare(child(page, "autoLockRow").visible, false)
        compare(child(page, "autoLockSwitch").checked, false)
        var controller = makeController()
        page.mainController = controller
        compare(child(page, "autoLockRow").visible, false)
        controller.hostManager.autoLockOnSessionEnd = true
        controller.hostManager.supportsAutoLockOnSessionEnd = true
        compare(child(page, "autoLockRow").visible, true)
        compare(child(page, "autoLockSwitch").checked, true)
        // The host goes away: the manager clears both.
        controller.hostManager.supportsAutoLockOnSessionEnd = false
        compare(child(page, "autoLockRow").visible, false)
    }

    function test_lockToggle() {
        var controller = makeController()
        controller.hostManager.supportsAutoLockOnSessionEnd = true
        var page = makePage(controller)
        var toasts = toastSpy(page)
        openSection(page, "securitySection")
        var sw = child(page, "autoLockSwitch")
        mouseClick(sw)
        compare(controller.hostManager.requests, [true])
        compare(sw.checked, true)
        // A refusal re-announces the old value and the switch follows it.
        controller.hostManager.hostAccepts = false
        mouseClick(sw)
        compare(controller.hostManager.requests, [true, false])
        compare(sw.checked, true)
        compare(toasts.count, 0)
    }

    function test_keyboard() {
        var page = makePage()
        var section = child(page, "securitySection")
        var header = findChild(section, "header")
        header.forceActiveFocus()
        // Folded: the section's controls are not in the Tab chain.
        keyClick(Qt.Key_Tab)
        verify(!child(page, "accessCodeRefreshCombo").activeFocus)
        header.forceActiveFocus()
        keyClick(Qt.Key_Space)
        verify(section.expanded)
        wait(Theme.animationDurationMedium + 100)
        keyClick(Qt.Key_Tab)
        var combo = child(page, "accessCodeRefreshCombo")
        verify(combo.activeFocus)
        keyClick(Qt.Key_Up)  // from "2 Hours" to "30 Minutes" (or the debug minute)
        compare(PageTestSupport.storedText("accessCodeRefreshInterval"), "30")
        keyClick(Qt.Key_Tab)
        var sw = child(page, "privacyScreenSwitch")
        verify(sw.activeFocus)
        keyClick(Qt.Key_Space)
        compare(PageTestSupport.storedText("autoPrivacyScreenOnConnect"), "1")
    }
}
