import QtQuick
import QtTest
import Tessaly
import TessalyPageTest

TestCase {
    id: testCase

    name: "AboutPage"
    width: 800
    height: 900
    visible: true
    when: windowShown

    Component {
        id: aboutComponent
        AboutPage {}
    }

    function makePage(w, h) {
        PageTestSupport.forgetOpenedUrls()
        var page = createTemporaryObject(aboutComponent, testCase, { "width": w || width, "height": h || height })
        verify(page)
        wait(0)
        return page
    }

    function test_texts() {
        var page = makePage()
        compare(findChild(page, "pageTitle").text, "About")
        compare(findChild(page, "versionLine").text, "Version " + Qt.application.version)
        compare(findChild(findChild(page, "websiteLink"), "address").text, page.websiteUrl)
        compare(findChild(findChild(page, "engineLink"), "address").text, page.engineSourceUrl)
    }

    // A click anywhere in a row, margins included, opens the address the row shows.
    function test_linkClicks_data() {
        return [
            { tag: "website, middle", row: "websiteLink", x: 0.5 },
            { tag: "website, left margin", row: "websiteLink", x: 0.005 },
            { tag: "engine, right margin", row: "engineLink", x: 0.995 }
        ]
    }
    function test_linkClicks(data) {
        var page = makePage()
        var row = findChild(page, data.row)
        mouseClick(row, row.width * data.x, row.height / 2)
        compare(PageTestSupport.openedUrlCount, 1)
        compare(PageTestSupport.lastOpenedUrl, findChild(row, "address").text)
    }

    function test_onlyWebAddressesOpen_data() {
        return [
            { tag: "file", address: "file:///etc/passwd", opened: false },
            { tag: "javascript", address: "javascript:alert(1)", opened: false },
            { tag: "custom scheme", address: "tessaly://connect", opened: false },
            { tag: "http", address: "http://example.org/x", opened: true }
        ]
    }
    function test_onlyWebAddressesOpen(data) {
        var page = makePage()
        var row = findChild(page, "engineLink")
        row.address = data.address
        mouseClick(row)
        compare(PageTestSupport.openedUrlCount, data.opened ? 1 : 0)
    }

    function test_keyboard() {
        var page = makePage()
        var first = findChild(page, "websiteLink")
        var second = findChild(page, "engineLink")
        first.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(PageTestSupport.lastOpenedUrl, page.websiteUrl)
        keyClick(Qt.Key_Tab)
        verify(second.activeFocus)
        keyClick(Qt.Key_Space)
        compare(PageTestSupport.lastOpenedUrl, page.engineSourceUrl)
        compare(PageTestSupport.openedUrlCount, 2)
    }

    function test_narrowPage() {
        var page = makePage(260, 400)
        var card = findChild(page, "licenseCard")
        compare(card.x, 24)
        compare(card.width, 260 - 48)
        // The engine's address is cut, the website's drawn whole.
        verify(findChild(findChild(page, "engineLink"), "address").truncated)
        verify(!findChild(findChild(page, "websiteLink"), "address").truncated)
        var wide = makePage(800, 400)
        tryVerify(function() {
            return findChild(page, "licenseCard").height > findChild(wide, "licenseCard").height
        }, 1000, "the narrow card is not taller")
        // Taller than the page: it scrolls up and down, never sideways.
        var flick = findChild(page, "aboutFlickable")
        verify(flick.contentHeight > flick.height)
        compare(flick.contentWidth, flick.width)
    }

    function test_hover() {
        var page = makePage()
        var row = findChild(page, "websiteLink")
        mouseMove(row, 4, 4)
        tryCompare(row, "color", Theme.surfaceHover)
        mouseMove(page, 1, 1)
        tryCompare(row, "color", Qt.rgba(0, 0, 0, 0))
    }
}
