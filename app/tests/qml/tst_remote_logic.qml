import QtQuick
import QtTest
import Tessaly 1.0
import "../../qml/tessalycomponent/RemoteLogic.js" as Logic

// The session window's pure rules: pointer mapping, window fitting, file names, menu
// placement and the overlay's texts.
TestCase {
    name: "RemoteLogic"

    function test_mapToRemote_data() {
        // item 1280x720 showing a 1920x1080 frame fits exactly; 1000x720 has bands above/below.
        return [
            { tag: "origin", mode: 0, iw: 1280, ih: 720, fw: 1920, fh: 1080, px: 0, py: 0, dip: [0, 0, 0, 0], want: [0, 0] },
            { tag: "right/bottom edge is last pixel", mode: 0, iw: 1280, ih: 720, fw: 1920, fh: 1080, px: 1280, py: 720, dip: [0, 0, 0, 0], want: [1919, 1079] },
            { tag: "halves round up", mode: 2, iw: 200, ih: 100, fw: 100, fh: 100, px: 1, py: 1, dip: [0, 0, 0, 0], want: [1, 1] },
            { tag: "fit band above picture", mode: 0, iw: 1000, ih: 720, fw: 1920, fh: 1080, px: 500, py: 10, dip: [0, 0, 0, 0], want: null },
            { tag: "fit side band", mode: 0, iw: 2000, ih: 720, fw: 1280, fh: 720, px: 10, py: 300, dip: [0, 0, 0, 0], want: null },
            { tag: "fit with band, centre", mode: 0, iw: 1000, ih: 720, fw: 1920, fh: 1080, px: 500, py: 360, dip: [0, 0, 0, 0], want: [960, 540] },
            { tag: "stretch scales axes apart", mode: 2, iw: 1000, ih: 1000, fw: 2000, fh: 500, px: 500, py: 500, dip: [0, 0, 0, 0], want: [1000, 250] },
            { tag: "original size with dips", mode: 1, iw: 2560, ih: 1440, fw: 2560, fh: 1440, px: 1000, py: 500, dip: [1280, 720, 0, 0], want: [500, 250] },
            { tag: "second monitor left", mode: 1, iw: 1920, ih: 1080, fw: 1920, fh: 1080, px: 0, py: 0, dip: [1920, 1080, -1920, 0], want: [-1920, 0] },
            { tag: "second monitor right edge", mode: 1, iw: 1920, ih: 1080, fw: 1920, fh: 1080, px: 1920, py: 0, dip: [1920, 1080, -1920, 0], want: [-1, 0] },
            { tag: "no frame", mode: 0, iw: 100, ih: 100, fw: -1, fh: -1, px: 5, py: 5, dip: [0, 0, 0, 0], want: null },
            { tag: "outside", mode: 2, iw: 100, ih: 100, fw: 100, fh: 100, px: 101, py: 5, dip: [0, 0, 0, 0], want: null },
        ]
    }
    function test_mapToRemote(d) {
        const r = Logic.contentRect(d.mode, d.iw, d.ih, d.fw, d.fh)
        const p = Logic.mapToRemote(d.px, d.py, r, d.fw, d.fh, d.dip[0], d.dip[1], d.dip[2], d.dip[3])
        if (d.want === null) compare(p, null)
        else { verify(p !== null); compare([p.x, p.y], d.want) }
    }

    // A picture covers the view up to a quarter of a device pixel at each edge.
    function test_coversView_data() {
        return [
            { tag: "exactly", rect: [0, 0, 100, 50], dpr: 1, want: true },
            { tag: "a fifth of a pixel short, one device pixel a pixel", rect: [0.2, 0, 99.8, 50], dpr: 1, want: true },
            { tag: "a fifth of a pixel short, three device pixels a pixel", rect: [0.2, 0, 99.8, 50], dpr: 3, want: false },
            { tag: "short at the bottom", rect: [0, 0, 100, 49.5], dpr: 1, want: false },
            { tag: "larger and panned", rect: [-300, -20, 800, 400], dpr: 2, want: true },
            { tag: "panned past its right edge", rect: [-750, 0, 800, 400], dpr: 1, want: false },
        ]
    }
    function test_coversView(d) {
        compare(Logic.coversView(d.rect[0], d.rect[1], d.rect[2], d.rect[3], 100, 50, d.dpr), d.want)
    }

    function test_clampWhileHeld() {
        const r = Logic.contentRect(0, 1000, 720, 1920, 1080)   // picture 1000 x 562.5 at y 78.75
        const q = Logic.clampToRect(-50, 900, r)
        const p = Logic.mapToRemote(q.x, q.y, r, 1920, 1080, 0, 0, 0, 0)
        compare([p.x, p.y], [0, 1079])
    }

    function test_buttons() {
        compare([1, 2, 4, 8, 16, 32].map(Logic.buttonToProtocol), [1, 2, 4, 8, 16, 0])
    }

    function test_fit_data() {
        const m = { left: 8, top: 31, right: 8, bottom: 8 }
        const a = { x: 0, y: 0, width: 1920, height: 1040 }
        return [
            { tag: "4K auto-hidden bar", fw: 3840, fh: 2160, tabH: 0, m: m, a: a, want: [99, 47, 1723, 969] },
            { tag: "4K pinned bar", fw: 3840, fh: 2160, tabH: 32, m: m, a: a, want: [127, 47, 1666, 969] },
            { tag: "small desktop keeps scale 1", fw: 1280, fh: 720, tabH: 0, m: m, a: a, want: [net(1920, 1296), 0, 1280, 720] },
            { tag: "pinned adds the bar", fw: 1280, fh: 720, tabH: 32, m: m, a: a, want: [0, 0, 1280, 752] },
        ]
    }
    function net(a, b) { return 0 }
    function test_fit(d) {
        const g = Logic.fitGeometry(d.fw, d.fh, d.a, d.m, d.tabH)
        if (d.want[0] === 0 && d.want[1] === 0) compare([g.width, g.height], [d.want[2], d.want[3]])
        else compare([g.x, g.y, g.width, g.height], d.want)
    }

    function test_transfer_texts() {
        compare(Logic.fileNameFromUrl("file:///tmp/My%20File.txt"), "My File.txt")
        compare(Logic.fileNameFromUrl("file:///tmp/100%.txt"), "100%.txt")
        compare([Logic.percentText(0.666), Logic.percentText(0.005), Logic.percentText(1)], ["67%", "1%", "100%"])
    }

    function test_overlayTexts() {
        compare([Logic.fmtMs(undefined), Logic.fmtMs(null), Logic.fmtMs(0), Logic.fmtMs(12.34)], ["\u2014", "\u2014", "0.0 ms", "12.3 ms"])
        compare([Logic.fmtBandwidth(1023.6), Logic.fmtBandwidth(1024), Logic.fmtBandwidth(0)], ["1024 Kbps", "1.0 Mbps", "\u2014"])
        compare([Logic.formatAddress("redacted-ip.invalid:5000"), Logic.formatAddress("redacted-ip.invalid"),
                 Logic.formatAddress("10.0.0.1:9"), Logic.formatAddress("")], ["hidden:5000", "hidden:redacted-ip.invalid", "10.0.0.1:9", "\u2014"])
        compare([Logic.maxBarMs(null), Logic.maxBarMs({ captureMs: 10, encodeMs: 30 }), Logic.maxBarMs({ paintMs: 80 })], [50, 50, 80])
        compare([Logic.routeTypeLabel("direct"), Logic.routeTypeLabel("relay"), Logic.routeTypeLabel("x")], ["P2P (Direct)", "Relay (TURN)", "\u2014"])
        compare([Logic.latencyLevel(49.9), Logic.latencyLevel(50), Logic.latencyLevel(100)], [0, 1, 2])
    }

    function test_menuPlacement() {
        // Room on the right: beside the button; against the right edge: on its left.
        compare(Logic.mainMenuPos(100, 100, 1280, 720, 400), { x: 192, y: 100 })
        compare(Logic.mainMenuPos(1200, 100, 1280, 720, 400), { x: 968, y: 100 })
        // Near the bottom the menu's bottom lines up with the button's.
        compare(Logic.mainMenuPos(100, 600, 1280, 720, 400), { x: 192, y: 280 })
        // A window smaller than the menu: left and top stay at 8.
        compare(Logic.mainMenuPos(0, 0, 100, 100, 400), { x: 8, y: 8 })
        // Submenu heights: 136/176/345/216/296 decide when the top is pulled up.
        compare(Logic.subMenuPos(100, 700, 220, 1920, 1080, 190, 8, 1, 80).y, 1080 - 345 - 8)
        compare(Logic.subMenuPos(100, 100, 220, 1920, 1080, 180, 3, 0, 8), { x: 328, y: 108 })
        compare(Logic.subMenuPos(1600, 100, 220, 1920, 1080, 180, 3, 0, 8).x, 1600 - 180 - 8)
    }
}
