import QtQuick
import QtTest
import Tessaly 1.0
import TessalyTest 1.0

// Run on the software scene graph, which draws no shader effects: every overlay of the kit must
// still be drawn, without its shadow.
TestCase {
    id: testCase

    name: "SoftwareSceneGraph"
    width: 600
    height: 500
    visible: true
    when: windowShown

    Component {
        id: dialogComponent

        TYDialog {
            title: "Dialog"
            dialogWidth: 300
            dialogHeight: 200
        }
    }

    Component {
        id: boxComponent

        TYMessageBox {
            title: "Box"
            message: "Message"
        }
    }

    Component {
        id: toastComponent

        TYToast {}
    }

    Component {
        id: menuComponent

        TYMenu {
            x: 100
            y: 100
            menuItems: [{ text: "One" }, { text: "Two" }]
        }
    }

    function test_renderer_is_software() {
        compare(testCase.GraphicsInfo.api, GraphicsInfo.Software)
    }

    function sameColour(a, b, tolerance) {
        const t = tolerance === undefined ? 0.02 : tolerance
        return Math.abs(a.r - b.r) < t && Math.abs(a.g - b.g) < t && Math.abs(a.b - b.b) < t
    }

    // The panel's middle shows its own fill, not the dimming layer under it.
    function test_overlays_are_drawn_data() {
        return [
            { tag: "dialog", component: dialogComponent, panel: "panel" },
            { tag: "message box", component: boxComponent, panel: "box" },
            { tag: "toast", component: toastComponent, panel: "box" },
            { tag: "menu", component: menuComponent, panel: "" }
        ]
    }

    function test_overlays_are_drawn(data) {
        var overlay = createTemporaryObject(data.component, testCase)
        if (data.tag === "toast")
            overlay.show("Saved", TYToast.Type.Info, 60000)
        else if (data.tag === "menu")
            overlay.open()
        else
            overlay.showing = true
        var panel = data.panel !== "" ? findChild(overlay, data.panel) : overlay.background
        verify(panel)
        // Past the opening animations.
        wait(Theme.animationDurationMedium + 150)
        var fill = data.tag === "menu" ? panel.children[0] : panel
        verify(!fill.layer.enabled, "a layer the software scene graph cannot draw")
        // Inside the edge, left of any text.
        var middle = fill.mapToItem(testCase, 3, fill.height / 2)
        var image = grabImage(testCase)
        var shown = image.pixel(Math.round(middle.x), Math.round(middle.y))
        verify(sameColour(shown, fill.color), "the panel's fill " + fill.color + " is not drawn, " + shown + " is")
    }

    Component {
        id: viewComponent

        RemoteDesktopView {
            width: 200
            height: 100
            deviceId: "A"
            clientManager: null
        }
    }

    // The session's desk is drawn here too: a known frame reads back in its four quadrants,
    // fitted into the view (the frame is twice as wide as high, like the view) and stretched, as
    // RGB and as the engine's YUV frames (their colours converted as the engine encoded them; the
    // fixed-point conversion takes 2 for the blue weight 2.112 of BT.709, which leaves pure green
    // 11 levels of blue, under the 13 allowed, where BT.601 in its place misses red by 22).
    function test_desk_is_drawn_data() {
        return [
            { tag: "fit", mode: 0, frameWidth: 64, frameHeight: 32, planar: false },
            { tag: "stretch", mode: 2, frameWidth: 40, frameHeight: 40, planar: false },
            { tag: "fit, YUV", mode: 0, frameWidth: 64, frameHeight: 32, planar: true },
            { tag: "stretch, YUV", mode: 2, frameWidth: 40, frameHeight: 40, planar: true }
        ]
    }

    function test_desk_is_drawn(data) {
        var view = createTemporaryObject(viewComponent, testCase, { displayMode: data.mode })
        verify(view)
        TestFrames.showQuadrants(view.videoItem.videoSink, data.frameWidth, data.frameHeight, data.planar)
        var quadrants = [{ x: 20, y: 15, colour: "red" }, { x: 180, y: 15, colour: "lime" },
                         { x: 180, y: 85, colour: "blue" }, { x: 20, y: 85, colour: "white" }]
        tryVerify(function () {
            var image = grabImage(view)
            for (var i = 0; i < quadrants.length; ++i) {
                if (!sameColour(image.pixel(quadrants[i].x, quadrants[i].y), Qt.color(quadrants[i].colour),
                                data.planar ? 0.05 : 0.02))
                    return false
            }
            return true
        }, 5000, "the four quadrants of the frame are drawn")
    }

    // Frames of one row (a YUV one Qt cannot even map), of one column and of odd sizes: the view
    // draws what it can read of them and goes on to draw the frame after them.
    function test_desk_of_any_size_data() {
        return [
            { tag: "one row, YUV", frameWidth: 8, frameHeight: 1, planar: true, drawn: false },
            { tag: "one row", frameWidth: 8, frameHeight: 1, planar: false, drawn: false },
            { tag: "one pixel, YUV", frameWidth: 1, frameHeight: 1, planar: true, drawn: false },
            { tag: "one column, YUV", frameWidth: 1, frameHeight: 9, planar: true, drawn: false },
            { tag: "odd, YUV", frameWidth: 63, frameHeight: 31, planar: true, drawn: true },
            { tag: "odd", frameWidth: 65, frameHeight: 33, planar: false, drawn: true }
        ]
    }

    function test_desk_of_any_size(data) {
        var view = createTemporaryObject(viewComponent, testCase, { displayMode: 0 })
        verify(view)
        var quadrants = [{ x: 20, y: 15, colour: "red" }, { x: 180, y: 15, colour: "lime" },
                         { x: 180, y: 85, colour: "blue" }, { x: 20, y: 85, colour: "white" }]
        function drawn() {
            var image = grabImage(view)
            for (var i = 0; i < quadrants.length; ++i) {
                if (!sameColour(image.pixel(quadrants[i].x, quadrants[i].y), Qt.color(quadrants[i].colour), 0.05))
                    return false
            }
            return true
        }
        TestFrames.showQuadrants(view.videoItem.videoSink, data.frameWidth, data.frameHeight, data.planar)
        compare(view.videoItem.frameSize, Qt.size(data.frameWidth, data.frameHeight))
        if (data.drawn)
            tryVerify(drawn, 5000, "the four quadrants of the odd frame are drawn")
        TestFrames.showQuadrants(view.videoItem.videoSink, 64, 32, true)
        tryVerify(drawn, 5000, "the frame after it is drawn")
    }

    // The view's background is drawn only where the picture leaves room: beside a fitted frame of
    // another shape (the bars keep its colour, however thin), not under a picture that covers the
    // view up to its rounding, and again once the video ends.
    function test_background_only_beside_the_picture_data() {
        return [
            { tag: "fitted, same shape", mode: 0, frameWidth: 64, frameHeight: 32, covers: true },
            { tag: "fitted, a tenth of a pixel narrower", mode: 0, frameWidth: 1999, frameHeight: 1000, covers: true },
            { tag: "fitted, a pixel narrower", mode: 0, frameWidth: 198, frameHeight: 100, covers: false, bar: 0 },
            { tag: "fitted, square", mode: 0, frameWidth: 40, frameHeight: 40, covers: false, bar: 10 },
            { tag: "stretched, square", mode: 2, frameWidth: 40, frameHeight: 40, covers: true }
        ]
    }

    function test_background_only_beside_the_picture(data) {
        var view = createTemporaryObject(viewComponent, testCase, { displayMode: data.mode })
        verify(view)
        const background = Qt.color("#1a1a1a")
        verify(!view.pictureCoversView)
        compare(view.color, background)
        TestFrames.showQuadrants(view.videoItem.videoSink, data.frameWidth, data.frameHeight)
        tryCompare(view.videoItem, "pictureSize", Qt.size(data.frameWidth, data.frameHeight), 5000)
        compare(view.pictureCoversView, data.covers)
        compare(view.color.a, data.covers ? 0 : 1)
        if (!data.covers) {
            tryVerify(function () { return sameColour(grabImage(view).pixel(data.bar, 50), background) }, 5000,
                      "the bar beside the picture keeps the background")
        }
        TestFrames.clear(view.videoItem.videoSink)
        compare(view.videoItem.pictureSize, Qt.size(0, 0))
        verify(!view.pictureCoversView)
        compare(view.color, background)
    }

    // Frames that come faster than the view converts and draws them replace each other, and the
    // newest is the one drawn in the end: while the view is shown, and while it is hidden (nothing
    // takes its pictures then) and shown again.
    function test_newest_of_a_burst_is_drawn_data() {
        return [{ tag: "shown", visible: true }, { tag: "hidden", visible: false }]
    }

    function test_newest_of_a_burst_is_drawn(data) {
        var view = createTemporaryObject(viewComponent, testCase, { displayMode: 2, visible: data.visible })
        verify(view)
        const sizes = [Qt.size(64, 32), Qt.size(40, 40), Qt.size(66, 34), Qt.size(50, 30)]
        for (var i = 0; i < sizes.length; ++i)
            TestFrames.showQuadrants(view.videoItem.videoSink, sizes[i].width, sizes[i].height, true)
        tryCompare(view.videoItem, "pictureSize", sizes[sizes.length - 1], 5000)
        view.visible = true
        tryVerify(function () {
            var image = grabImage(view)
            return sameColour(image.pixel(20, 15), Qt.color("red"), 0.05)
                    && sameColour(image.pixel(180, 85), Qt.color("blue"), 0.05)
        }, 5000, "the newest frame is drawn")
        compare(view.videoItem.pictureSize, sizes[sizes.length - 1])
    }
}
