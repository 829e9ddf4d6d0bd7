import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

// Shared steps of the page tests: a fresh store per case, a settings page of a given size, and
// the user's actions on it (open a section, pick a box entry, flip a switch).
TestCase {
    id: testCase

    width: 900
    height: 1600
    when: windowShown
    visible: true

    property Component pageComponent: Component {
        SettingsPage {}
    }
    property Component controllerComponent: Component {
        FakeController {}
    }

    function init() {
        // English stays installed; the store is emptied afterwards.
        LanguageManage.setCurrentLanguage("en_US")
        PageTestSupport.resetStore()
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    function makeController(props) {
        return createTemporaryObject(controllerComponent, testCase, props || {})
    }

    // A settings page, created as the main window does (the controller set right after).
    function makePage(controller) {
        var page = createTemporaryObject(pageComponent, testCase, { "width": testCase.width, "height": testCase.height })
        verify(page)
        if (controller !== undefined)
            page.mainController = controller
        wait(0)
        return page
    }

    function toastSpy(page) {
        var spy = createTemporaryObject(toastSpyComponent, testCase, { "target": page })
        return spy
    }
    property Component toastSpyComponent: Component {
        SignalSpy {
            signalName: "showToast"
        }
    }

    // The message and type of the i-th toast a spy saw.
    function toastAt(spy, i) {
        return [spy.signalArguments[i][0], spy.signalArguments[i][1]]
    }

    function child(page, name) {
        var item = findChild(page, name)
        verify(item, "no " + name)
        return item
    }

    function openSection(page, name) {
        var section = child(page, name)
        if (!section.expanded)
            mouseClick(findChild(section, "header"))
        verify(section.expanded)
        wait(Theme.animationDurationMedium + 100)
        return section
    }

    // Picks entry `index` of a box through its pop-up, as a person does.
    function pick(combo, index) {
        mouseClick(combo)
        tryCompare(combo.popup, "opened", true)
        var list = combo.popup.contentItem
        tryVerify(function() { return list.itemAtIndex(index) !== null }, 2000, "no entry " + index)
        list.positionViewAtIndex(index, ListView.Contain)
        mouseClick(list.itemAtIndex(index))
        tryCompare(combo.popup, "visible", false)
    }

    // Types text into the control that has the focus, key by key.
    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function entries(combo) {
        var texts = []
        for (var i = 0; i < combo.count; ++i)
            texts.push(combo.textAt(i))
        return texts
    }
}
