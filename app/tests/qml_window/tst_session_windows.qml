import QtQuick
import QtTest
import TessalyWindowTest
import Tessaly

// The real session window opened and closed from the main window, session after session: a
// closed window is destroyed, so neither its objects nor its memory pile up.
TestCase {
    id: testCase
    name: "SessionWindows"
    when: windowShown

    property var win: null

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
        win = TestWindows.create(component)
        verify(win)
        win.requestActivate()
        tryCompare(win, "active", true)
    }

    function cleanupTestCase() {
        win.destroy()
    }

    // One session: the window opens on a tab, the person closes the window.
    function openAndClose(deviceId) {
        verify(win.showRemoteWindow(deviceId))
        var remote = win.remoteWindow
        verify(remote)
        compare(remote.connectionModel.count, 1)
        remote.close()
        verify(win.remoteWindow === null)
        // destroy() takes effect on the next event turn.
        tryVerify(function () { return ControllerLog.liveWindowCount() === windowsAtStart }, 2000,
                  "live windows " + ControllerLog.liveWindowCount() + ", expected " + windowsAtStart)
    }

    property int windowsAtStart: 0

    function test_closed_windows_are_destroyed() {
        windowsAtStart = ControllerLog.liveWindowCount()
        for (var i = 0; i < 3; ++i)
            openAndClose("10000000" + i)
        gc()
        wait(0)
        var before = ControllerLog.residentMegabytes()
        verify(before > 0)
        var cycles = 20
        for (var j = 0; j < cycles; ++j)
            openAndClose("20000000" + (j % 10))
        gc()
        wait(0)
        var grown = ControllerLog.residentMegabytes() - before
        // A kept window holds several MiB; what a destroyed one leaves is allocator slack.
        if (ControllerLog.residentMemoryMeansHeld())
            verify(grown < cycles * 1.0, "grew " + grown.toFixed(1) + " MiB over " + cycles + " sessions")
        compare(ControllerLog.liveWindowCount(), windowsAtStart)
    }
}
