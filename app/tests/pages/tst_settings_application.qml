import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

PageTestCase {
    name: "SettingsApplication"

    function test_defaults() {
        Theme.currentTheme = Theme.ThemeType.FluentLight
        var page = makePage()
        compare(child(page, "langCombo").displayText, "Auto")
        compare(entries(child(page, "langCombo")), ["Auto", "简体中文", "English"])
        compare(child(page, "codecCombo").displayText, "AV1")
        compare(child(page, "themeCombo").displayText, "Dark")
        compare(child(page, "autoStartSwitch").checked, false)
        compare(Theme.currentTheme, Theme.ThemeType.FluentDark)
    }

    // The stored theme is applied when the page is created; an unknown value runs dark.
    function test_startupTheme_data() {
        return [
            { tag: "light", stored: "0", theme: Theme.ThemeType.FluentLight, shown: "Light" },
            { tag: "dark", stored: "1", theme: Theme.ThemeType.FluentDark, shown: "Dark" },
            { tag: "unknown 7", stored: "7", theme: Theme.ThemeType.FluentDark, shown: "Dark" },
            { tag: "negative", stored: "-1", theme: Theme.ThemeType.FluentDark, shown: "Dark" }
        ]
    }
    function test_startupTheme(data) {
        PageTestSupport.storeText("darkTheme", data.stored)
        var page = makePage()
        compare(Theme.currentTheme, data.theme)
        compare(child(page, "themeCombo").displayText, data.shown)
    }

    // Setting, entry picked, stored text, toast.
    function test_pick_data() {
        return [
            // The switch applies at once: the toast already speaks the new language.
            { tag: "language zh_CN", box: "langCombo", key: "language", entry: 1, stored: "zh_CN",
              toast: "语言已更新。请重新启动以应用更改。" },
            { tag: "language en_US", box: "langCombo", key: "language", entry: 2, stored: "en_US",
              toast: "Language updated. Restart to apply changes." },
            { tag: "language Auto, already in force", box: "langCombo", key: "language", entry: 0, stored: "",
              toast: "Language updated. Restart to apply changes." },
            { tag: "codec H264", box: "codecCombo", key: "preferredVideoCodec", entry: 3, stored: "H264",
              toast: "Video codec updated. Effective on next connection." },
            { tag: "codec VP9", box: "codecCombo", key: "preferredVideoCodec", entry: 1, stored: "VP9",
              toast: "Video codec updated. Effective on next connection." },
            { tag: "codec AV1, already in force", box: "codecCombo", key: "preferredVideoCodec", entry: 0, stored: "",
              toast: "Video codec updated. Effective on next connection." },
            { tag: "theme light", box: "themeCombo", key: "darkTheme", entry: 0, stored: "0", toast: "" },
            { tag: "theme dark on an empty store", box: "themeCombo", key: "darkTheme", entry: 1, stored: "1", toast: "" }
        ]
    }
    function test_pick(data) {
        var page = makePage()
        var toasts = toastSpy(page)
        openSection(page, "applicationSection")
        pick(child(page, data.box), data.entry)
        compare(PageTestSupport.storedText(data.key), data.stored)
        if (data.toast === "") {
            compare(toasts.count, 0)
        } else {
            compare(toasts.count, 1)
            compare(toasts.signalArguments[0][0], data.toast)
            compare(toasts.signalArguments[0][1], TYToast.Type.Info)
        }
        // Picking it again answers again (the store is left as it is).
        pick(child(page, data.box), data.entry)
        compare(PageTestSupport.storedText(data.key), data.stored)
        compare(toasts.count, data.toast === "" ? 0 : 2)
    }

    function test_lightAppliedAtOnceAndAtNextStart() {
        var page = makePage()
        openSection(page, "applicationSection")
        pick(child(page, "themeCombo"), 0)
        compare(Theme.currentTheme, Theme.ThemeType.FluentLight)
        Theme.currentTheme = Theme.ThemeType.FluentDark
        PageTestSupport.restartStore()
        makePage()
        compare(Theme.currentTheme, Theme.ThemeType.FluentLight)
    }

    function test_everySettingKeptAcrossRestart() {
        var page = makePage()
        openSection(page, "applicationSection")
        pick(child(page, "langCombo"), 1)
        pick(child(page, "codecCombo"), 2)
        pick(child(page, "themeCombo"), 0)
        mouseClick(child(page, "autoStartSwitch"))
        PageTestSupport.restartStore()
        var again = makePage()
        compare(child(again, "langCombo").displayText, "简体中文")
        compare(child(again, "codecCombo").displayText, "VP8")
        compare(child(again, "themeCombo").displayText, "浅色")  // the stored language is in force
        compare(child(again, "autoStartSwitch").checked, true)
    }

    function test_unlistedStoredValuesShowTheFirstEntry() {
        PageTestSupport.storeText("language", "fr_FR")
        PageTestSupport.storeText("preferredVideoCodec", "HEVC")
        var page = makePage()
        compare(child(page, "langCombo").displayText, "Auto")
        compare(child(page, "codecCombo").displayText, "AV1")
        compare(PageTestSupport.storedText("language"), "fr_FR")
        compare(PageTestSupport.storedText("preferredVideoCodec"), "HEVC")
    }

    function test_autoStart() {
        var page = makePage()
        var toasts = toastSpy(page)
        openSection(page, "applicationSection")
        var sw = child(page, "autoStartSwitch")
        mouseClick(sw)
        compare(sw.checked, true)
        mouseClick(sw)
        compare(sw.checked, false)
        // The entry cannot be written: the switch shows that there is none.
        PageTestSupport.autoStartBroken = true
        mouseClick(sw)
        compare(sw.checked, false)
        compare(toasts.count, 0)
    }

    function test_themeBoxFollowsTheSetting() {
        var page = makePage()
        var other = createTemporaryObject(viewModelComponent, this)
        other.darkTheme = 0
        compare(child(page, "themeCombo").displayText, "Light")
    }
    Component {
        id: viewModelComponent
        ConfigViewModel {}
    }

    // A live language switch: the boxes built from lists take the new texts, and the theme and
    // the confirmation mode shown (and in force) stay as they were.
    function test_language_switch_keeps_texts_and_choices() {
        PageTestSupport.storeText("darkTheme", "1")
        var controller = makeController({ trustConfirmMode: "auto_approve" })
        var page = makePage(controller)
        openSection(page, "applicationSection")
        var refresh = child(page, "accessCodeRefreshCombo"), theme = child(page, "themeCombo")
        var mode = child(page, "confirmModeCombo")
        compare([refresh.displayText, theme.displayText, mode.displayText], ["2 Hours", "Dark", "Auto Approve"])
        pick(child(page, "langCombo"), 1)
        compare([refresh.displayText, theme.displayText, mode.displayText], ["2小时", "深色", "自动批准"])
        compare([controller.trustConfirmMode, Theme.currentTheme], ["auto_approve", Theme.ThemeType.FluentDark])
        pick(child(page, "langCombo"), 2)
        compare([refresh.displayText, theme.displayText, mode.displayText], ["2 Hours", "Dark", "Auto Approve"])
        compare(controller.trustConfirmMode, "auto_approve")
    }
}
