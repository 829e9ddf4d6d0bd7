pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaly 1.0
import "RemoteLogic.js" as Logic

// The round button over the video that the user drags anywhere, and its session menu.
Item {
    id: root

    property string deviceId: ""
    property var clientManager: null
    property var desktopView: null
    property var videoInfo: null
    property bool miniMapEnabled: true
    property bool supportsSendAttentionSequence: false
    property bool supportsLockWorkstation: false
    property bool supportsFileTransfer: false
    property bool supportsPrivacyScreen: false
    property bool supportsVirtualDisplay: false
    property var virtualDisplays: []
    property bool emergencyStopActive: false
    property var displayList: []
    property int activeDisplayIndex: -1
    property int activeTransferCount: 0

    readonly property int boostModeOff: 0
    readonly property int boostModeOffice: 1
    readonly property int boostModeGaming: 2
    property bool audioEnabled: true
    property int framerateBoostMode: boostModeOffice
    property int targetFramerate: 30
    property int preferredMinBitrate: 10485760
    property bool privacyScreenActive: false

    readonly property alias menu: floatingMenu
    readonly property var submenus: ({ smartBoost: smartBoostMenu, framerate: framerateMenu, resolution: resolutionMenu,
                                       bitrate: bitrateMenu, displayMode: displayModeMenu, virtualDisplay: virtualDisplayMenu })
    readonly property bool menuOpen: floatingMenu.opened

    signal disconnectRequested(string deviceId)
    signal fitToRemoteDesktopRequested()
    signal emergencyStopRequested()
    signal toggleVideoStats()
    signal showToast(string message, var toastType)
    signal uploadFileRequested()
    signal downloadFileRequested()
    signal showTransferPanelRequested()
    signal miniMapEnabledRequested(bool enabled)

    width: 80
    height: 80

    Accessible.role: Accessible.ButtonMenu
    Accessible.name: qsTr("Session menu")
    Accessible.description: shortcutHint
    // The key combination that opens the menu from the desk, as the tooltip names it.
    readonly property string shortcutHint: qsTr("Ctrl+Alt+F12 opens this menu from the remote desktop")
    Accessible.onPressAction: root.openMenu()

    readonly property real _parentW: parent ? parent.width : 1920
    readonly property real _parentH: parent ? parent.height : 1080
    readonly property string _check: " \u2713"
    readonly property bool _hasSize: !!videoInfo && videoInfo.frameWidth > 0 && videoInfo.frameHeight > 0
    readonly property bool _hasOriginal: !!videoInfo && videoInfo.originalWidth > 0 && videoInfo.originalHeight > 0

    function applyFramerateBoostMode(mode) {
        if (!clientManager || deviceId === "") return
        if (mode === boostModeOff) {
            console.log("FramerateBoost: Disabled for:", deviceId)
            clientManager.controls.setFramerateBoost(deviceId, false, 30, 300)
        } else if (mode === boostModeGaming) {
            console.log("FramerateBoost: Gaming mode (15ms/500ms) for:", deviceId)
            clientManager.controls.setFramerateBoost(deviceId, true, 15, 500)
        } else {
            console.log("FramerateBoost: Office mode (30ms/300ms) for:", deviceId)
            clientManager.controls.setFramerateBoost(deviceId, true, 30, 300)
        }
    }

    FontMetrics {
        id: menuFont
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeMedium
    }

    // As wide as the menu's longest shown label with its glyph, check mark and arrow (each takes
    // 16 px and a 12 px gap in a row), and never narrower than `minimum`.
    function fittedWidth(menu, minimum) {
        let widest = 0
        const items = menu.menuItems
        for (let i = 0; i < items.length; ++i) {
            const e = items[i]
            if (!e || e.separator === true || e.visible === false) continue
            let w = menuFont.advanceWidth(String(e.text || ""))
            if (e.iconText) w += 28
            if (e.checkable === true) w += 28
            if (e.hasSubmenu === true) w += 28
            widest = Math.max(widest, w)
        }
        return Math.max(minimum, Math.ceil(widest + 2 * Theme.spacingMedium + 2 * menu.padding + 2))
    }

    // A menu taller than the window scrolls: its rows move into a flickable as tall as the room
    // left, which follows the keyboard's current row.
    Component {
        id: menuScroller
        Flickable {
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: TYScrollBar {}
        }
    }

    function makeScrollable(menu) {
        const rows = menu.contentItem
        const flick = menuScroller.createObject(rows.parent)
        flick.contentHeight = Qt.binding(function () { return rows.implicitHeight })
        menu.contentItem = flick
        rows.parent = flick.contentItem
        rows.width = Qt.binding(function () { return flick.width })
        rows.visible = true
        menu.height = Qt.binding(function () { return Math.min(menu.implicitHeight, root._parentH - 16) })
        menu.aboutToShow.connect(function () { flick.contentY = 0 })
        if (menu.currentIndex !== undefined)
            menu.currentIndexChanged.connect(function () { root.scrollToCurrent(menu, flick, rows) })
    }

    function scrollToCurrent(menu, flick, rows) {
        const entry = menu.menuItems[menu.currentIndex]
        for (let i = 0; i < rows.children.length; ++i) {
            const row = rows.children[i]
            if (row.entry === undefined || row.entry !== entry) continue
            if (row.y < flick.contentY) flick.contentY = row.y
            else if (row.y + row.height > flick.contentY + flick.height) flick.contentY = row.y + row.height - flick.height
            return
        }
    }

    Component.onCompleted: {
        makeScrollable(floatingMenu)
        for (const key in submenus) makeScrollable(submenus[key])
    }

    function openMenu() {
        const p = Logic.mainMenuPos(x, y, _parentW, _parentH, floatingMenu.height, floatingMenu.width)
        floatingMenu.x = p.x
        floatingMenu.y = p.y
        floatingMenu.open()
    }

    // Opened from the keyboard: on its first row, which Up, Down, Enter and Escape then work from.
    function openMenuByKeyboard() {
        openMenu()
        floatingMenu.currentIndex = floatingMenu._step(-1, 1)
    }

    function openSubmenu(menu, rows, seps, offset) {
        const p = Logic.subMenuPos(floatingMenu.x, floatingMenu.y, floatingMenu.width, _parentW, _parentH,
                                   menu.width, rows, seps, offset)
        menu.x = p.x
        menu.y = p.y
        menu.open()
    }

    function openDisplayModeMenu() {
        const h = displayModeMenu.height
        let left = floatingMenu.x + floatingMenu.width + 8
        const w = displayModeMenu.width
        if (left + w > _parentW) left = Math.max(8, floatingMenu.x - w - 8)
        displayModeMenu.x = left
        displayModeMenu.y = Math.max(8, Math.min(floatingMenu.y + 4 * 36, _parentH - h - 8))
        displayModeMenu.open()
    }

    function setFramerate(v) {
        console.log("Set target framerate " + v + " FPS for:", deviceId)
        targetFramerate = v
        if (clientManager) {
            clientManager.controls.setTargetFramerate(deviceId, v)
            showToast(qsTr("Target Framerate: ") + v + " FPS", TYToast.Type.Success)
        }
    }
    function setBitrateChoice(v, label) {
        console.log("Set bitrate " + label + " for:", deviceId)
        preferredMinBitrate = v
        if (clientManager) {
            clientManager.controls.setBitrate(deviceId, v)
            showToast(qsTr("Bitrate: ") + label, TYToast.Type.Success)
        }
    }
    function setResolutionPreset(w, h, tag) {
        console.log("Set resolution " + w + "x" + h + " for:", deviceId)
        if (clientManager) {
            clientManager.controls.setResolution(deviceId, w, h, 96)
            showToast(qsTr("Resolution: ") + w + "x" + h + (tag ? " (" + tag + ")" : ""), TYToast.Type.Success)
        }
    }
    function setDisplayMode(mode, label) {
        if (!desktopView) return
        desktopView.displayMode = mode
        showToast(qsTr("Display mode: ") + label, TYToast.Type.Success)
    }
    function displayLabel(i) {
        const e = displayList && i < displayList.length ? displayList[i] : null
        return qsTr("Display") + " " + (i + 1) + (e && e.displayName ? " (" + e.displayName + ")" : "")
    }

    TYShadow { target: circle; shadowSize: 12; shadowColor: Qt.rgba(0, 0, 0, 0.4) }

    Rectangle {
        id: circle
        anchors.centerIn: parent
        width: 50; height: 50; radius: 25
        opacity: 0.9
        color: dragArea.containsMouse ? Theme.primaryHover : Theme.primary
        Behavior on color { ColorAnimation { duration: Theme.animationDurationFast } }
        Text {
            id: glyph
            anchors.centerIn: parent
            property string shown: floatingMenu.opened ? FluentIconGlyph.cancelGlyph : FluentIconGlyph.moreGlyph
            text: shown
            font.family: "Segoe Fluent Icons"
            font.pixelSize: 20
            color: Theme.textOnPrimary
            Behavior on shown {
                SequentialAnimation {
                    NumberAnimation { target: glyph; property: "opacity"; to: 0; duration: 150 }
                    PropertyAction {}
                    NumberAnimation { target: glyph; property: "opacity"; to: 1; duration: 150 }
                }
            }
        }
    }

    TYBadge {
        objectName: "transferBadge"
        badgeType: TYBadge.Type.Info
        count: root.activeTransferCount
        visible: root.activeTransferCount > 0
        x: circle.x + circle.width + 4 - width
        y: circle.y - 4
        z: 1
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
        property bool isDragging: false
        property point pressPos: Qt.point(0, 0)
        onPressed: function (mouse) { isDragging = false; pressPos = Qt.point(mouse.x, mouse.y) }
        onPositionChanged: function (mouse) {
            if (!pressed) return
            const dx = mouse.x - pressPos.x, dy = mouse.y - pressPos.y
            if (Math.abs(dx) > 5 || Math.abs(dy) > 5) isDragging = true
            if (!isDragging) return
            root.x = Math.max(0, Math.min(root.x + dx, root.parent ? root.parent.width - 80 : 0))
            root.y = Math.max(0, Math.min(root.y + dy, root.parent ? root.parent.height - 80 : 0))
        }
        onClicked: if (!isDragging) root.openMenu()
    }

    TYToolTip {
        text: qsTr("Session menu") + "\n" + root.shortcutHint
        visible: dragArea.containsMouse && !dragArea.pressed && !floatingMenu.opened
    }

    Component {
        id: displaySwitcher
        Column {
            spacing: Theme.spacingXSmall
            Text {
                x: Theme.spacingSmall
                text: qsTr("Displays")
                font.pixelSize: 11
                color: Theme.textSecondary
            }
            Row {
                x: Theme.spacingSmall
                spacing: Theme.spacingXSmall
                Repeater {
                    model: root.displayList ? root.displayList.length : 0
                    delegate: Rectangle {
                        id: displayTile

                        required property int index
                        readonly property bool current: index === root.activeDisplayIndex
                        width: 36; height: 30
                        radius: Theme.radiusSmall
                        border.width: 1
                        border.color: current ? Theme.accent : Theme.border
                        color: current ? Theme.accent : (tileArea.containsMouse ? Theme.surfaceHover : "transparent")
                        Text {
                            anchors.centerIn: parent
                            text: displayTile.index + 1
                            font.pixelSize: 13
                            font.bold: parent.current
                            color: parent.current ? Theme.textOnPrimary : Theme.text
                        }
                        MouseArea {
                            id: tileArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (parent.current || !root.clientManager || root.deviceId === "") return
                                root.clientManager.controls.selectDisplay(root.deviceId, displayTile.index)
                                root.showToast(qsTr("Switched to %1").arg(root.displayLabel(displayTile.index)), TYToast.Type.Success)
                            }
                        }
                        TYToolTip {
                            tipDelay: 400
                            visible: tileArea.containsMouse
                            text: {
                                const e = root.displayList[index]
                                let t = qsTr("Display") + " " + (index + 1)
                                if (!e) return t
                                if (e.displayName) t += " - " + e.displayName
                                return t + "\n" + (e.width || 0) + "\u00d7" + (e.height || 0)
                            }
                        }
                    }
                }
            }
            Rectangle {
                width: floatingMenu.width - 2 * Theme.spacingSmall - 2 * floatingMenu.padding
                x: (parent.width - width) / 2
                height: 1
                color: Theme.border
            }
        }
    }

    TYMenu {
        id: floatingMenu
        objectName: "floatingMenu"
        accessibleName: qsTr("Session menu")
        parent: root.parent
        // Takes the keyboard while open, so that Escape closes it.
        focus: true
        width: root.fittedWidth(floatingMenu, 220)
        header: root.displayList && root.displayList.length >= 2 ? displaySwitcher : null

        TYMenuItem { text: qsTr("Smart Boost"); iconText: FluentIconGlyph.lightningBoltGlyph; hasSubmenu: true
                     onTriggered: root.openSubmenu(smartBoostMenu, 3, 0, 8) }
        TYMenuItem { text: qsTr("Target Framerate"); iconText: FluentIconGlyph.speedHighGlyph; hasSubmenu: true
                     onTriggered: root.openSubmenu(framerateMenu, 4, 0, 44) }
        TYMenuItem { text: qsTr("Resolution"); iconText: FluentIconGlyph.resizeMouseMediumGlyph; hasSubmenu: true
                     onTriggered: root.openSubmenu(resolutionMenu, 8, 1, 80) }
        TYMenuItem { text: qsTr("Bitrate"); iconText: FluentIconGlyph.speedHighGlyph; hasSubmenu: true
                     onTriggered: root.openSubmenu(bitrateMenu, 5, 0, 116) }
        TYMenuItem { text: qsTr("Display Mode"); iconText: FluentIconGlyph.zoomModeGlyph; hasSubmenu: true
                     enabled: !!root.desktopView; onTriggered: root.openDisplayModeMenu() }
        TYMenuItem {
            text: qsTr("Fit Window"); iconText: FluentIconGlyph.resizeMouseMediumGlyph; enabled: root._hasSize
            onTriggered: {
                console.log("Fit window to remote desktop requested for:", root.deviceId)
                root.fitToRemoteDesktopRequested()
                root.showToast(qsTr("Window resized to fit remote desktop"), TYToast.Type.Success)
            }
        }
        TYMenuItem { text: qsTr("Video Stats"); iconText: FluentIconGlyph.diagnosticGlyph; onTriggered: root.toggleVideoStats() }
        TYMenuItem {
            text: root.audioEnabled ? qsTr("Mute Audio") : qsTr("Unmute Audio")
            iconText: root.audioEnabled ? FluentIconGlyph.volumeGlyph : FluentIconGlyph.muteGlyph
            onTriggered: {
                root.audioEnabled = !root.audioEnabled
                console.log("Audio toggled:", root.audioEnabled ? "enabled" : "muted", "for:", root.deviceId)
                if (root.clientManager) {
                    root.clientManager.controls.setAudioEnabled(root.deviceId, root.audioEnabled)
                    root.showToast(root.audioEnabled ? qsTr("Audio: Enabled") : qsTr("Audio: Muted"), TYToast.Type.Success)
                }
            }
        }
        TYMenuSeparator { visible: root.supportsSendAttentionSequence || root.supportsLockWorkstation }
        TYMenuItem {
            text: qsTr("Send Ctrl+Alt+Del"); iconText: FluentIconGlyph.keyboardShortcutGlyph
            visible: root.supportsSendAttentionSequence
            onTriggered: {
                console.log("Send Ctrl+Alt+Del for:", root.deviceId)
                if (!root.clientManager) return
                root.clientManager.controls.sendAction(root.deviceId, "sendAttentionSequenceAction")
                root.showToast(qsTr("Ctrl+Alt+Del sent"), TYToast.Type.Success)
            }
        }
        TYMenuItem {
            text: qsTr("Lock Screen"); iconText: FluentIconGlyph.lockGlyph; visible: root.supportsLockWorkstation
            onTriggered: {
                console.log("Lock screen for:", root.deviceId)
                if (!root.clientManager) return
                root.clientManager.controls.sendAction(root.deviceId, "lockWorkstationAction")
                root.showToast(qsTr("Lock screen sent"), TYToast.Type.Success)
            }
        }
        TYMenuItem {
            text: root.privacyScreenActive ? qsTr("Disable Privacy Screen") : qsTr("Privacy Screen")
            iconText: root.privacyScreenActive ? FluentIconGlyph.redEyeGlyph : FluentIconGlyph.hideGlyph
            visible: root.supportsPrivacyScreen
            onTriggered: {
                const next = !root.privacyScreenActive
                console.log("Toggle privacy screen:", next, "for:", root.deviceId)
                if (!root.clientManager) return
                root.clientManager.controls.togglePrivacyScreen(root.deviceId, next)
                root.privacyScreenActive = next
                root.showToast(next ? qsTr("Privacy Screen: On") : qsTr("Privacy Screen: Off"), TYToast.Type.Success)
            }
        }
        TYMenuItem { text: qsTr("Virtual Display"); iconText: FluentIconGlyph.tVMonitorGlyph; hasSubmenu: true
                     visible: root.supportsVirtualDisplay; onTriggered: root.openSubmenu(virtualDisplayMenu, 7, 0, 8) }
        TYMenuSeparator { visible: root.supportsFileTransfer }
        TYMenuItem {
            text: qsTr("Upload File"); iconText: FluentIconGlyph.uploadGlyph; visible: root.supportsFileTransfer
            onTriggered: { console.log("Upload file for:", root.deviceId); root.uploadFileRequested() }
        }
        TYMenuItem {
            text: qsTr("Download File"); iconText: FluentIconGlyph.downloadGlyph; visible: root.supportsFileTransfer
            onTriggered: { console.log("Download file for:", root.deviceId); root.downloadFileRequested() }
        }
        TYMenuItem {
            text: qsTr("Transfers") + " (" + root.activeTransferCount + ")"; iconText: FluentIconGlyph.sortGlyph
            visible: root.supportsFileTransfer; onTriggered: root.showTransferPanelRequested()
        }
        TYMenuSeparator {}
        TYMenuItem {
            text: root.emergencyStopActive ? qsTr("Deactivate Emergency Stop") : qsTr("Emergency Stop")
            iconText: FluentIconGlyph.importantGlyph
            isDestructive: !root.emergencyStopActive
            onTriggered: root.emergencyStopRequested()
        }
        TYMenuSeparator {}
        TYMenuItem {
            text: qsTr("Disconnect"); iconText: FluentIconGlyph.cancelGlyph; isDestructive: true
            onTriggered: { console.log("Disconnect connection:", root.deviceId); root.disconnectRequested(root.deviceId) }
        }
    }

    // Every submenu closes the main menu with it, so a choice closes both.
    function _submenuClosed() { if (floatingMenu.opened) floatingMenu.close() }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: smartBoostMenu
        objectName: "smartBoostMenu"
        accessibleName: qsTr("Smart Boost")
        width: root.fittedWidth(smartBoostMenu, 180)
        TYMenuItem { text: qsTr("Off") + (root.framerateBoostMode === root.boostModeOff ? root._check : "")
                     iconText: FluentIconGlyph.cancelGlyph
                     onTriggered: { root.framerateBoostMode = root.boostModeOff; root.applyFramerateBoostMode(root.boostModeOff)
                                    root.showToast(qsTr("Smart Boost: Off"), TYToast.Type.Success) } }
        TYMenuItem { text: qsTr("Office") + (root.framerateBoostMode === root.boostModeOffice ? root._check : "")
                     iconText: FluentIconGlyph.editGlyph
                     onTriggered: { root.framerateBoostMode = root.boostModeOffice; root.applyFramerateBoostMode(root.boostModeOffice)
                                    root.showToast(qsTr("Smart Boost: Office Mode"), TYToast.Type.Success) } }
        TYMenuItem { text: qsTr("Gaming") + (root.framerateBoostMode === root.boostModeGaming ? root._check : "")
                     iconText: FluentIconGlyph.gameGlyph
                     onTriggered: { root.framerateBoostMode = root.boostModeGaming; root.applyFramerateBoostMode(root.boostModeGaming)
                                    root.showToast(qsTr("Smart Boost: Gaming Mode"), TYToast.Type.Success) } }
    }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: framerateMenu
        objectName: "framerateMenu"
        accessibleName: qsTr("Target Framerate")
        width: root.fittedWidth(framerateMenu, 150)
        TYMenuItem { text: "60 FPS" + (root.targetFramerate === 60 ? root._check : ""); onTriggered: root.setFramerate(60) }
        TYMenuItem { text: "30 FPS" + (root.targetFramerate === 30 ? root._check : ""); onTriggered: root.setFramerate(30) }
        TYMenuItem { text: "15 FPS" + (root.targetFramerate === 15 ? root._check : ""); onTriggered: root.setFramerate(15) }
        TYMenuItem { text: "5 FPS" + (root.targetFramerate === 5 ? root._check : ""); onTriggered: root.setFramerate(5) }
    }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: resolutionMenu
        objectName: "resolutionMenu"
        accessibleName: qsTr("Resolution")
        width: root.fittedWidth(resolutionMenu, 190)
        TYMenuItem {
            text: qsTr("Original") + (root._hasOriginal ? " (" + root.videoInfo.originalWidth + "x" + root.videoInfo.originalHeight + ")" : "")
            enabled: root._hasOriginal
            onTriggered: {
                const w = root.videoInfo ? root.videoInfo.originalWidth : null
                const h = root.videoInfo ? root.videoInfo.originalHeight : null
                if (!root._hasOriginal || !root.clientManager) {
                    console.log("Cannot restore to original: invalid resolution data. Width:", w || "null", "Height:", h || "null")
                    return
                }
                console.log("Restore to original resolution:", w + "x" + h)
                root.clientManager.controls.setResolution(root.deviceId, w, h, 96)
                root.showToast(qsTr("Resolution: ") + w + "x" + h + " (" + qsTr("Original") + ")", TYToast.Type.Success)
            }
        }
        TYMenuSeparator {}
        TYMenuItem { text: "3840 x 2160 (4K)"; onTriggered: root.setResolutionPreset(3840, 2160, "4K") }
        TYMenuItem { text: "2560 x 1440 (2K)"; onTriggered: root.setResolutionPreset(2560, 1440, "2K") }
        TYMenuItem { text: "1920 x 1080 (FHD)"; onTriggered: root.setResolutionPreset(1920, 1080, "FHD") }
        TYMenuItem { text: "1600 x 900"; onTriggered: root.setResolutionPreset(1600, 900, "") }
        TYMenuItem { text: "1366 x 768"; onTriggered: root.setResolutionPreset(1366, 768, "") }
        TYMenuItem { text: "1280 x 720"; onTriggered: root.setResolutionPreset(1280, 720, "") }
        TYMenuItem { text: "1024 x 768"; onTriggered: root.setResolutionPreset(1024, 768, "") }
    }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: bitrateMenu
        objectName: "bitrateMenu"
        accessibleName: qsTr("Bitrate")
        width: root.fittedWidth(bitrateMenu, 150)
        TYMenuItem { text: "100 MiB" + (root.preferredMinBitrate === 104857600 ? root._check : ""); onTriggered: root.setBitrateChoice(104857600, "100 MiB") }
        TYMenuItem { text: "50 MiB" + (root.preferredMinBitrate === 52428800 ? root._check : ""); onTriggered: root.setBitrateChoice(52428800, "50 MiB") }
        TYMenuItem { text: "10 MiB" + (root.preferredMinBitrate === 10485760 ? root._check : ""); onTriggered: root.setBitrateChoice(10485760, "10 MiB") }
        TYMenuItem { text: "5 MiB" + (root.preferredMinBitrate === 5242880 ? root._check : ""); onTriggered: root.setBitrateChoice(5242880, "5 MiB") }
        TYMenuItem { text: "2 MiB" + (root.preferredMinBitrate === 2097152 ? root._check : ""); onTriggered: root.setBitrateChoice(2097152, "2 MiB") }
    }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: displayModeMenu
        objectName: "displayModeMenu"
        accessibleName: qsTr("Display Mode")
        width: root.fittedWidth(displayModeMenu, 190)
        readonly property int mode: root.desktopView ? root.desktopView.displayMode : -1
        TYMenuItem { text: qsTr("Fit to Screen"); iconText: FluentIconGlyph.fitPageGlyph; checkable: true; checked: displayModeMenu.mode === 0
                     onTriggered: root.setDisplayMode(0, qsTr("Fit to Screen")) }
        TYMenuItem { text: qsTr("Original Size"); iconText: FluentIconGlyph.zoomGlyph; checkable: true; checked: displayModeMenu.mode === 1
                     onTriggered: root.setDisplayMode(1, qsTr("Original Size")) }
        TYMenuItem { text: qsTr("Stretch to Fill"); iconText: FluentIconGlyph.resizeMouseWideGlyph; checkable: true; checked: displayModeMenu.mode === 2
                     onTriggered: root.setDisplayMode(2, qsTr("Stretch to Fill")) }
        TYMenuSeparator {}
        TYMenuItem { text: qsTr("Show Mini Map"); iconText: FluentIconGlyph.mapPinGlyph; checkable: true; checked: root.miniMapEnabled
                     onTriggered: root.miniMapEnabledRequested(!root.miniMapEnabled) }
    }

    TYMenu {
        parent: root.parent
        focus: true
        onClosed: root._submenuClosed()
        id: virtualDisplayMenu
        objectName: "virtualDisplayMenu"
        accessibleName: qsTr("Virtual Display")
        width: root.fittedWidth(virtualDisplayMenu, 220)
        readonly property var list: root.virtualDisplays || []
        function vd(i) { return i < list.length ? list[i] : null }
        function add(w, h) {
            if (!root.clientManager) return
            root.clientManager.controls.createVirtualDisplay(root.deviceId, w, h, 60)
            root.showToast(qsTr("Creating virtual display: ") + w + "\u00d7" + h, TYToast.Type.Info)
        }
        function removeAt(i) {
            const e = vd(i)
            if (!e || !root.clientManager) return
            root.clientManager.controls.removeVirtualDisplay(root.deviceId, e.index)
            root.showToast(qsTr("Removing virtual display #%1").arg(e.index), TYToast.Type.Info)
        }
        function removeLabel(i) {
            const e = vd(i)
            if (!e) return ""
            return qsTr("Remove #%1").arg(e.index) + (e.width > 0 ? " (" + e.width + "\u00d7" + e.height + ")" : "")
        }
        TYMenuItem { text: qsTr("Add 3840×2160 @60Hz"); iconText: FluentIconGlyph.addGlyph; onTriggered: virtualDisplayMenu.add(3840, 2160) }
        TYMenuItem { text: qsTr("Add 2560×1440 @60Hz"); iconText: FluentIconGlyph.addGlyph; onTriggered: virtualDisplayMenu.add(2560, 1440) }
        TYMenuItem { text: qsTr("Add 1920×1080 @60Hz"); iconText: FluentIconGlyph.addGlyph; onTriggered: virtualDisplayMenu.add(1920, 1080) }
        TYMenuItem { text: qsTr("Add 1280×720 @60Hz"); iconText: FluentIconGlyph.addGlyph; onTriggered: virtualDisplayMenu.add(1280, 720) }
        TYMenuSeparator { visible: virtualDisplayMenu.list.length > 0 }
        TYMenuItem { text: virtualDisplayMenu.removeLabel(0); visible: virtualDisplayMenu.list.length > 0; isDestructive: true
                     iconText: FluentIconGlyph.cancelGlyph; onTriggered: virtualDisplayMenu.removeAt(0) }
        TYMenuItem { text: virtualDisplayMenu.removeLabel(1); visible: virtualDisplayMenu.list.length > 1; isDestructive: true
                     iconText: FluentIconGlyph.cancelGlyph; onTriggered: virtualDisplayMenu.removeAt(1) }
        TYMenuItem { text: virtualDisplayMenu.removeLabel(2); visible: virtualDisplayMenu.list.length > 2; isDestructive: true
                     iconText: FluentIconGlyph.cancelGlyph; onTriggered: virtualDisplayMenu.removeAt(2) }
        TYMenuItem { text: virtualDisplayMenu.removeLabel(3); visible: virtualDisplayMenu.list.length > 3; isDestructive: true
                     iconText: FluentIconGlyph.cancelGlyph; onTriggered: virtualDisplayMenu.removeAt(3) }
        TYMenuSeparator { visible: virtualDisplayMenu.list.length > 0 }
        TYMenuItem { text: qsTr("Remove All"); iconText: FluentIconGlyph.cancelGlyph; isDestructive: true
                     visible: virtualDisplayMenu.list.length > 0
                     onTriggered: { if (!root.clientManager) return; root.clientManager.controls.removeAllVirtualDisplays(root.deviceId)
                                    root.showToast(qsTr("Removing all virtual displays"), TYToast.Type.Info) } }
    }
}
