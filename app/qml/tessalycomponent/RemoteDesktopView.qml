import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tessaly 1.0
import "RemoteLogic.js" as Logic

// The live video of one remote session and the pointer, wheel and keyboard input over it.
Rectangle {
    id: root

    required property string deviceId
    required property var clientManager
    property bool active: true
    property bool inputEnabled: true
    property bool suppressRemoteCursor: false
    readonly property int fitToScreenMode: 0
    readonly property int originalSizeMode: 1
    readonly property int stretchToFillMode: 2
    property int displayMode: fitToScreenMode
    property bool showMiniMap: true
    readonly property int frameWidth: frameProvider.frameSize.width
    readonly property int frameHeight: frameProvider.frameSize.height
    readonly property int frameRate: frameProvider.frameRate
    readonly property bool hasVideo: frameWidth > 0 && frameHeight > 0
    property int remoteDipWidth: 0
    property int remoteDipHeight: 0
    property int remoteOffsetX: 0
    property int remoteOffsetY: 0
    // Buttons the remote side holds down from this view (protocol bits); released on focus loss.
    property int heldButtons: 0
    readonly property alias videoItem: deskPicture

    signal filesDropped(var urls)
    // The local key combination for the session window's own menu: never sent to the remote side.
    signal sessionMenuRequested()

    // The background shows only where the picture leaves room: under a picture that covers the
    // whole view it is not drawn at all, which on a software rasteriser saves filling the view
    // once more per frame (at 4K some 6% of a frame's time).
    readonly property bool pictureCoversView: {
        const size = deskPicture.pictureSize
        if (size.width <= 0 || size.height <= 0) return false
        const r = Logic.contentRect(displayMode, deskPicture.width, deskPicture.height, size.width, size.height)
        return Logic.coversView(deskPicture.x + r.x - desktopViewport.contentX,
                                deskPicture.y + r.y - desktopViewport.contentY, r.width, r.height,
                                desktopViewport.width, desktopViewport.height, Screen.devicePixelRatio)
    }
    color: pictureCoversView ? "transparent" : "#1a1a1a"
    focus: inputEnabled
    Accessible.role: Accessible.Client
    Accessible.name: qsTr("Remote desktop of %1").arg(deviceId)
    Accessible.focusable: true
    activeFocusOnTab: inputEnabled

    function releaseRemoteInput() {
        heldButtons = 0
        if (clientManager && deviceId !== "")
            clientManager.releaseAllInput(deviceId)
    }

    function pictureRect() {
        return Logic.contentRect(displayMode, deskPicture.width, deskPicture.height, frameWidth, frameHeight)
    }

    // A point in the view's coordinates to the remote desktop point, or null outside the picture.
    function mapToRemote(localX, localY) {
        if (frameWidth <= 0 || frameHeight <= 0)
            return null
        const p = root.mapToItem(deskPicture, localX, localY)
        return Logic.mapToRemote(p.x, p.y, pictureRect(), frameWidth, frameHeight,
                                 remoteDipWidth, remoteDipHeight, remoteOffsetX, remoteOffsetY)
    }

    // While a button is held the pointer is pulled to the picture's edge, so that a drag that
    // leaves the picture ends at its border and the release always reaches the remote side.
    function remotePointFor(mouse) {
        const p = mouseArea.mapToItem(root, mouse.x, mouse.y)
        let r = mapToRemote(p.x, p.y)
        if (!r && heldButtons !== 0) {
            const q = Logic.clampToRect(mouse.x, mouse.y, pictureRect())
            const v = mouseArea.mapToItem(root, q.x, q.y)
            r = mapToRemote(v.x, v.y)
        }
        return r
    }

    onActiveChanged: if (!active) releaseRemoteInput()
    onVisibleChanged: if (!visible) releaseRemoteInput()
    onActiveFocusChanged: if (!activeFocus) releaseRemoteInput()
    onInputEnabledChanged: if (!inputEnabled) releaseRemoteInput()

    VideoFrameProvider {
        id: frameProvider
        videoSink: deskPicture.videoSink
        deviceId: root.deviceId
        sharedMemoryManager: root.clientManager ? root.clientManager.sharedMemoryManager : null
        active: root.active && root.visible
        property int cursorVersion: 0
        onCursorChanged: cursorVersion += 1
    }

    Connections {
        target: root.clientManager
        ignoreUnknownSignals: true
        function onVideoFrameReady(id, frameIndex) {
            if (id === root.deviceId) frameProvider.onVideoFrameReady(frameIndex)
        }
        function onCursorShapeChanged(id, w, h, hx, hy, data) {
            if (id === root.deviceId) frameProvider.onCursorShapeChanged(w, h, hx, hy, data)
        }
        function onVideoLayoutChanged(id, widthDips, heightDips) {
            if (id !== root.deviceId) return
            root.remoteDipWidth = widthDips
            root.remoteDipHeight = heightDips
        }
        function onDisplayListChanged(id, displays, activeDisplayIndex) {
            if (id !== root.deviceId || !displays) return
            if (activeDisplayIndex < 0 || activeDisplayIndex >= displays.length) return
            const g = Logic.displayGeometry(displays[activeDisplayIndex])
            root.remoteDipWidth = g.width
            root.remoteDipHeight = g.height
            root.remoteOffsetX = g.x
            root.remoteOffsetY = g.y
        }
    }

    Connections {
        target: root.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (root.Window.window && !root.Window.window.active) root.releaseRemoteInput()
        }
    }

    Keys.onPressed: function (event) {
        if (!root.inputEnabled || !root.clientManager) { event.accepted = false; return }
        if (Logic.isSessionMenuKey(event.key, event.modifiers)) {
            event.accepted = true
            root.sessionMenuRequested()
            return
        }
        if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier)
                && root.clientManager.transfers.pasteFilesFromClipboard(root.deviceId)) {
            event.accepted = true
            return
        }
        root.clientManager.input.sendKeyPress(root.deviceId, KeyboardStateTracker.getLastNativeKeycode(),
                                        KeyboardStateTracker.getLockStates())
        event.accepted = true
    }
    Keys.onReleased: function (event) {
        if (!root.inputEnabled || !root.clientManager) { event.accepted = false; return }
        if (Logic.isSessionMenuKey(event.key, event.modifiers)) { event.accepted = true; return }
        root.clientManager.input.sendKeyRelease(root.deviceId, KeyboardStateTracker.getLastNativeKeycode(),
                                          KeyboardStateTracker.getLockStates())
        event.accepted = true
    }

    Flickable {
        id: desktopViewport
        anchors.fill: parent
        clip: true
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        readonly property bool original: root.displayMode === root.originalSizeMode
        contentWidth: original ? Math.max(width, root.frameWidth) : width
        contentHeight: original ? Math.max(height, root.frameHeight) : height

        VideoFrameItem {
            id: deskPicture
            x: desktopViewport.original ? Math.max(0, (desktopViewport.width - root.frameWidth) / 2) : 0
            y: desktopViewport.original ? Math.max(0, (desktopViewport.height - root.frameHeight) / 2) : 0
            width: desktopViewport.original ? Math.max(0, root.frameWidth) : desktopViewport.width
            height: desktopViewport.original ? Math.max(0, root.frameHeight) : desktopViewport.height
            preserveAspect: root.displayMode === root.fitToScreenMode

            MouseArea {
                id: mouseArea
                anchors.fill: parent
                enabled: root.inputEnabled && root.hasVideo
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                preventStealing: true
                property point lastPos: Qt.point(-1, -1)
                cursorShape: (root.inputEnabled && root.hasVideo && frameProvider.hasCursor
                              && !root.suppressRemoteCursor && !horizontalScrollBar.pressed
                              && !verticalScrollBar.pressed) ? Qt.BlankCursor : Qt.ArrowCursor

                onPositionChanged: function (mouse) {
                    lastPos = Qt.point(mouse.x, mouse.y)
                    if (!root.clientManager) return
                    const r = root.remotePointFor(mouse)
                    if (r) root.clientManager.input.sendMouseMove(root.deviceId, r.x, r.y)
                }
                onPressed: function (mouse) {
                    root.forceActiveFocus()
                    if (!root.clientManager) return
                    const r = root.remotePointFor(mouse)
                    if (!r) return
                    const b = Logic.buttonToProtocol(mouse.button)
                    root.heldButtons |= b
                    root.clientManager.input.sendMousePress(root.deviceId, r.x, r.y, b)
                }
                onReleased: function (mouse) {
                    if (!root.clientManager) return
                    const b = Logic.buttonToProtocol(mouse.button)
                    const r = root.remotePointFor(mouse)
                    root.heldButtons &= ~b
                    if (r) root.clientManager.input.sendMouseRelease(root.deviceId, r.x, r.y, b)
                }
                onCanceled: root.releaseRemoteInput()
                onWheel: function (wheel) {
                    wheel.accepted = true
                    if (!root.clientManager) return
                    const p = mouseArea.mapToItem(root, wheel.x, wheel.y)
                    const r = root.mapToRemote(p.x, p.y)
                    if (r) root.clientManager.input.sendMouseWheel(root.deviceId, r.x, r.y, wheel.angleDelta.x, wheel.angleDelta.y)
                }
            }
        }

        ScrollBar.horizontal: TYScrollBar {
            id: horizontalScrollBar
            z: 3
            autoHide: false
            height: 20
            implicitHeight: 20
            padding: 4
            policy: desktopViewport.original && desktopViewport.contentWidth > desktopViewport.width
                    ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle {
                implicitWidth: 100; implicitHeight: 12; radius: height / 2
                color: horizontalScrollBar.pressed ? Theme.primary
                       : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, horizontalScrollBar.hovered ? 0.6 : 0.4)
            }
        }
        ScrollBar.vertical: TYScrollBar {
            id: verticalScrollBar
            z: 3
            autoHide: false
            width: 20
            implicitWidth: 20
            padding: 4
            policy: desktopViewport.original && desktopViewport.contentHeight > desktopViewport.height
                    ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            contentItem: Rectangle {
                implicitWidth: 12; implicitHeight: 100; radius: width / 2
                color: verticalScrollBar.pressed ? Theme.primary
                       : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, verticalScrollBar.hovered ? 0.6 : 0.4)
            }
        }
    }

    Rectangle {
        id: miniMap
        z: 20
        readonly property real aspect: root.frameWidth > 0 && root.frameHeight > 0 ? root.frameWidth / root.frameHeight : 16 / 9
        width: Math.min(180, root.width * 0.22, root.height * 0.22 * aspect)
        height: width / aspect
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.spacingMedium
        anchors.bottomMargin: Theme.spacingMedium
        visible: root.displayMode === root.originalSizeMode && root.showMiniMap && root.hasVideo
        color: "#d91a1a1a"
        border.width: 1
        border.color: "#99ffffff"
        radius: Theme.radiusSmall
        clip: true

        ShaderEffectSource {
            id: miniMapPreview
            anchors.fill: parent
            sourceItem: deskPicture
            live: true
            hideSource: false
        }
        Rectangle {
            id: viewportIndicator
            readonly property real cw: Math.max(1, desktopViewport.contentWidth)
            readonly property real ch: Math.max(1, desktopViewport.contentHeight)
            width: Math.min(miniMap.width, desktopViewport.width / cw * miniMap.width)
            height: Math.min(miniMap.height, desktopViewport.height / ch * miniMap.height)
            x: Math.max(0, Math.min(miniMap.width - width, desktopViewport.contentX / cw * miniMap.width))
            y: Math.max(0, Math.min(miniMap.height - height, desktopViewport.contentY / ch * miniMap.height))
            color: "#3373b8ff"
            border.width: 1
            border.color: "#e6ffffff"
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.OpenHandCursor
            function moveViewport(mx, my) {
                const v = desktopViewport
                v.contentX = Math.max(0, Math.min(v.contentWidth - v.width, mx / miniMap.width * v.contentWidth - v.width / 2))
                v.contentY = Math.max(0, Math.min(v.contentHeight - v.height, my / miniMap.height * v.contentHeight - v.height / 2))
            }
            onPressed: function (mouse) { moveViewport(mouse.x, mouse.y) }
            onPositionChanged: function (mouse) { if (pressed) moveViewport(mouse.x, mouse.y) }
        }
    }

    Image {
        id: remoteCursor
        objectName: "remoteCursor"
        z: 10
        cache: false
        source: frameProvider.hasCursor ? "image://cursor/" + root.deviceId + "/" + frameProvider.cursorVersion : ""
        visible: root.hasVideo && frameProvider.hasCursor && mouseArea.containsMouse && !root.suppressRemoteCursor
        readonly property point at: mouseArea.mapToItem(root, mouseArea.mouseX, mouseArea.mouseY)
        x: at.x - frameProvider.cursorHotspot.x
        y: at.y - frameProvider.cursorHotspot.y
        smooth: false
    }

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: function (drag) {
            if (drag.hasUrls) { drag.accepted = true; dropOverlay.visible = true } else { drag.accepted = false }
        }
        onExited: dropOverlay.visible = false
        onDropped: function (drop) {
            dropOverlay.visible = false
            if (drop.hasUrls && drop.urls.length > 0) {
                drop.accept(Qt.CopyAction)
                root.filesDropped(drop.urls)
            }
        }
    }

    Rectangle {
        id: dropOverlay
        z: 50
        anchors.fill: parent
        visible: false
        color: "#60000000"
        border.width: 3
        border.color: Theme.primary
        radius: 8
        Column {
            anchors.centerIn: parent
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: FluentIconGlyph.uploadGlyph
                font.family: "Segoe Fluent Icons"
                font.pixelSize: 48
                color: Theme.primary
            }
            Text {
                text: qsTr("Drop files here to upload")
                font.pixelSize: 16
                font.weight: Font.Medium
                color: "#ffffff"
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 16
        visible: !root.hasVideo && root.active
        TYSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 48
            running: parent.visible
        }
        Text {
            text: qsTr("Waiting for video...")
            color: "#888888"
            font.pixelSize: 14
        }
    }
}
