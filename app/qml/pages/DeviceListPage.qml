pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tessaly

// The devices of the cloud account (bound devices and favourites) and its recent connections
// (the cloud's connection records while logged in, else the devices this computer connected to
// before). A row connects, stars or forgets its device.
Item {
    id: root

    property var mainController: null
    readonly property var authManager: mainController ? mainController.authManager : null
    readonly property var cloudDeviceManager: mainController ? mainController.cloudDeviceManager : null
    readonly property var remoteDeviceManager: mainController ? mainController.remoteDeviceManager : null
    readonly property bool loggedIn: authManager ? authManager.isLoggedIn : false
    property alias currentTab: tabs.currentIndex
    property string filterText: ""
    readonly property alias rowMenu: rowMenu
    readonly property alias remarkDialog: remarkDialog
    readonly property alias removeDialog: removeDialog

    // The rows of each tab: {deviceId, name, detail, online, favorite, code}. The account's devices
    // are a model that changes one row per event (so that a burst of them never rebuilds the
    // list), filtered there; favourites and recent devices are short lists made here.
    readonly property var myDeviceRows: cloudDeviceManager ? cloudDeviceManager.deviceRows : null
    Binding {
        target: root.myDeviceRows
        when: root.myDeviceRows !== null
        property: "filterText"
        value: root.filterText
    }
    Binding {
        target: root.myDeviceRows
        when: root.myDeviceRows !== null
        property: "ownDeviceId"
        value: root.mainController ? root.mainController.deviceId : ""
    }
    readonly property var favoriteRows: {
        var out = []
        var list = cloudDeviceManager ? cloudDeviceManager.myFavorites : []
        // Presence follows the bound devices' changes (their count notifies of each burst).
        if (cloudDeviceManager && cloudDeviceManager.deviceCount < 0)
            return out
        for (var i = 0; i < list.length; ++i) {
            var f = list[i]
            var id = String(f.device_id || "")
            if (id === "")
                continue
            var device = boundDevice(id)
            out.push({
                "deviceId": id,
                "name": f.device_name || id,
                "remark": f.device_name ? String(f.device_name) : "",
                "favoriteTab": true,
                "detail": "",
                // Presence is known for the account's own devices only.
                "presence": device !== null,
                "online": device !== null && device.online === true,
                "favorite": true,
                "code": f.access_password ? String(f.access_password) : ""
            })
        }
        return out
    }
    readonly property var recentRows: loggedIn ? recordRows : savedRows
    // The account's connection records, newest first as the cloud lists them: device, time,
    // length and outcome; the newest 500, so that a long history costs the page no more.
    readonly property var recordRows: {
        var out = []
        var list = cloudDeviceManager ? cloudDeviceManager.connectionLogs : []
        for (var i = 0; i < list.length && out.length < 500; ++i) {
            var r = list[i]
            var id = String(r.device_id || "")
            if (id === "")
                continue
            // The name travels as "name (ID)".
            var name = String(r.device_name || "")
            var suffix = " (" + id + ")"
            if (name.length > suffix.length && name.endsWith(suffix))
                name = name.substring(0, name.length - suffix.length)
            var when = new Date(String(r.created_at || ""))
            var failed = r.status !== "success"
            var outcome = failed ? (r.error_msg ? qsTr("Failed: %1").arg(String(r.error_msg)) : qsTr("Failed"))
                                 : qsTr("Succeeded")
            out.push({
                "deviceId": id,
                "name": name !== "" ? name : id,
                "detail": [isNaN(when.getTime()) ? String(r.created_at || "") : Qt.formatDateTime(when, "yyyy-MM-dd HH:mm"),
                           lengthText(Number(r.duration) || 0), outcome].join(" · "),
                "failed": failed,
                "presence": false,
                "online": false,
                "favorite": isFavorite(id),
                "record": true,
                "code": ""
            })
        }
        return out
    }
    readonly property var savedRows: {
        var out = []
        var list = remoteDeviceManager ? remoteDeviceManager.deviceList : []
        for (var i = 0; i < list.length; ++i) {
            var r = list[i]
            out.push({
                "deviceId": r.deviceId,
                "name": r.deviceName || r.deviceId,
                "detail": Number(r.lastConnectedTime) > 0
                          ? qsTr("Last connected %1").arg(Qt.formatDateTime(new Date(Number(r.lastConnectedTime)), "yyyy-MM-dd HH:mm"))
                          : qsTr("Not connected yet"),
                "presence": false,
                "online": false,
                "favorite": isFavorite(r.deviceId),
                "recent": true,
                "code": ""
            })
        }
        return out
    }
    // The favourites or recent devices the search leaves (the account's devices: myDeviceRows).
    readonly property var visibleRows: {
        var rows = tabs.currentIndex === 1 ? favoriteRows : tabs.currentIndex === 2 ? recentRows : []
        var needle = filterText.replace(/\s+/g, "").toLowerCase()
        if (needle === "")
            return rows
        return rows.filter(function (r) {
            return r.deviceId.toLowerCase().indexOf(needle) >= 0
                || String(r.name).replace(/\s+/g, "").toLowerCase().indexOf(needle) >= 0
        })
    }

    signal showToast(string message, int toastType)
    signal connectRequested(string deviceId, string accessCode)
    signal loginRequested()

    // Lookups by device ID, built once per list change so that the rows cost linear time.
    readonly property var favoriteIds: {
        var map = {}
        var list = cloudDeviceManager ? cloudDeviceManager.myFavorites : []
        for (var i = 0; i < list.length; ++i)
            map[String(list[i].device_id || "")] = true
        return map
    }

    function boundDevice(deviceId) {
        var device = cloudDeviceManager ? cloudDeviceManager.boundDevice(deviceId) : null
        return device && device.device_id !== undefined ? device : null
    }

    // The row shown at the index of the list.
    function rowAt(index) {
        if (tabs.currentIndex !== 0)
            return visibleRows[index]
        return myDeviceRows ? myDeviceRows.row(index) : undefined
    }

    function isFavorite(deviceId) {
        return Object.getOwnPropertyDescriptor(favoriteIds, deviceId) !== undefined
    }

    // A session's length in whole seconds, as "45 s", "3 min 5 s" or "2 h 10 min".
    function lengthText(seconds) {
        var s = Math.max(0, Math.floor(seconds))
        if (s < 60)
            return qsTr("%1 s").arg(s)
        if (s < 3600)
            return qsTr("%1 min %2 s").arg(Math.floor(s / 60)).arg(s % 60)
        return qsTr("%1 h %2 min").arg(Math.floor(s / 3600)).arg(Math.floor(s % 3600 / 60))
    }

    function connectRow(row) {
        var code = row.code
        if (code === "" && (row.recent || row.record) && remoteDeviceManager)
            code = remoteDeviceManager.getDevicePassword(row.deviceId)
        if (code === "" && cloudDeviceManager)
            code = cloudDeviceManager.getDeviceAccessCode(row.deviceId)
        connectRequested(row.deviceId, code)
    }

    function toggleFavorite(row) {
        if (!loggedIn) {
            loginRequested()
            return
        }
        // The window tells the cloud's answer.
        if (row.favorite)
            cloudDeviceManager.removeFavorite(row.deviceId)
        else
            cloudDeviceManager.addFavorite(row.deviceId, row.name, "")
    }

    function forgetRow(row) {
        if (remoteDeviceManager && remoteDeviceManager.removeDevice(row.deviceId))
            showToast(qsTr("Device removed"), TYToast.Type.Info)
    }

    // ---- the rows' context menu and the remark editor ----------------------------------------

    // The row the menu or the remark editor acts on.
    property var menuRow: null

    // Opens the row's menu at (x, y) in the page's coordinates; recent devices have none.
    function openRowMenu(row, x, y) {
        if (!row || !loggedIn || !(row.bound === true || row.favoriteTab === true))
            return false
        menuRow = row
        rowMenu.x = Math.max(0, Math.min(x, width - rowMenu.width))
        rowMenu.y = Math.max(0, Math.min(y, height - rowMenu.implicitHeight))
        rowMenu.open()
        return true
    }

    function openRowMenuByKeyboard() {
        if (list.currentIndex < 0 || !list.currentItem)
            return false
        var p = list.currentItem.mapToItem(root, Theme.spacingXLarge, list.currentItem.height / 2)
        return openRowMenu(rowAt(list.currentIndex), p.x, p.y)
    }

    function editRemark(row) {
        menuRow = row
        remarkField.text = row.remark
        remarkDialog.title = row.favoriteTab === true ? qsTr("Edit Remark") : qsTr("Set Remark")
        remarkDialog.show()
        remarkField.forceActiveFocus()
        remarkField.selectAll()
    }

    function saveRemark() {
        var row = menuRow
        if (!row || !cloudDeviceManager)
            return
        var remark = remarkField.text.trim()
        if (row.favoriteTab === true) {
            if (remark === "") {
                remarkField.error = true
                remarkField.errorText = qsTr("Enter a name for the favorite.")
                return
            }
            cloudDeviceManager.updateFavorite(row.deviceId, remark, "")
        } else {
            cloudDeviceManager.setDeviceRemark(row.deviceId, remark)
        }
        remarkDialog.accept()
    }

    // Removing a device from the account or from the favourites is asked once more (the row is
    // one key away from the remark): nothing is sent until the person confirms.
    function removeRow(row) {
        if (!row || !cloudDeviceManager)
            return
        menuRow = row
        var name = String(row.name || row.deviceId || "")
        if (row.favoriteTab === true) {
            removeDialog.title = qsTr("Remove Favorite")
            removeText.text = qsTr("Remove %1 from your favorites?").arg(name)
        } else {
            removeDialog.title = qsTr("Remove Device")
            removeText.text = qsTr("Remove %1 from your account? You can bind it again from that device.").arg(name)
        }
        removeDialog.show()
    }

    function confirmRemoval() {
        var row = menuRow
        removeDialog.accept()
        if (!row || !cloudDeviceManager)
            return
        if (row.favoriteTab === true)
            cloudDeviceManager.removeFavorite(row.deviceId)
        else
            cloudDeviceManager.unbindDevice(row.deviceId)
    }

    function refresh() {
        if (!loggedIn || !cloudDeviceManager)
            return
        cloudDeviceManager.fetchMyDevices()
        cloudDeviceManager.fetchFavorites()
        cloudDeviceManager.fetchConnectionLogs()
    }

    onLoggedInChanged: refresh()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingXLarge
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMedium
            Text {
                textFormat: Text.PlainText
                text: qsTr("Device List")
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeHeading
                font.bold: true
            }
            Item { Layout.fillWidth: true }
            Text {
                textFormat: Text.PlainText
                objectName: "signedInAs"
                visible: root.loggedIn
                text: qsTr("Signed in as %1").arg(root.authManager ? root.authManager.username : "")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeSmall
            }
            TYIconButton {
                objectName: "refreshDevicesButton"
                visible: root.loggedIn
                iconSource: FluentIconGlyph.refreshGlyph
                buttonStyle: TYIconButton.Style.Subtle
                toolTipText: qsTr("Refresh")
                Accessible.name: toolTipText
                onClicked: root.refresh()
            }
            TYButton {
                objectName: "logoutButton"
                visible: root.loggedIn
                text: qsTr("Log out")
                buttonType: TYButton.Type.Secondary
                onClicked: root.authManager.logout(root.mainController.deviceId)
            }
            TYButton {
                objectName: "loginButton"
                visible: !root.loggedIn
                text: qsTr("Log in")
                onClicked: root.loginRequested()
            }
        }

        // The account's lists are not kept in step: why, while the stream retries.
        Text {
            objectName: "deviceSyncError"
            Layout.fillWidth: true
            visible: root.loggedIn && text !== ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: root.cloudDeviceManager ? root.cloudDeviceManager.syncError : ""
            color: Theme.error
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeSmall
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMedium
            TYTabBar {
                id: tabs
                objectName: "deviceTabs"
                Accessible.name: qsTr("Device List")
                Layout.preferredWidth: 420
                // The records are the cloud's: read anew whenever the tab is opened.
                onCurrentIndexChanged: if (currentIndex === 2 && root.loggedIn && root.cloudDeviceManager)
                                           root.cloudDeviceManager.fetchConnectionLogs()
                TYTabButton { text: qsTr("My Devices"); iconSource: FluentIconGlyph.devicesGlyph }
                TYTabButton { text: qsTr("Favorites"); iconSource: FluentIconGlyph.favoriteStarGlyph }
                TYTabButton { text: qsTr("Recent"); iconSource: FluentIconGlyph.historyGlyph }
            }
            Item { Layout.fillWidth: true }
            TYSearchBox {
                id: search
                objectName: "deviceSearch"
                Layout.preferredWidth: 240
                placeholderText: qsTr("Search by name or ID")
                onTextChanged: root.filterText = text
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            TYEmptyState {
                objectName: "deviceEmptyState"
                anchors.centerIn: parent
                visible: list.count === 0
                iconSource: !root.loggedIn && tabs.currentIndex < 2 ? FluentIconGlyph.contactGlyph : FluentIconGlyph.devicesGlyph
                title: !root.loggedIn && tabs.currentIndex < 2 ? qsTr("Log in to see your devices")
                       : root.filterText !== "" ? qsTr("No matching devices")
                       : tabs.currentIndex === 0 ? qsTr("No devices bound to your account")
                       : tabs.currentIndex === 1 ? qsTr("No favorites yet")
                       : qsTr("No recent connections")
                description: !root.loggedIn && tabs.currentIndex < 2
                             ? qsTr("Your bound devices and favorites appear here after you log in.") : ""
                actionText: !root.loggedIn && tabs.currentIndex < 2 ? qsTr("Log in") : ""
                onActionClicked: root.loginRequested()
            }

            ListView {
                id: list
                objectName: "deviceListView"
                anchors.fill: parent
                clip: true
                spacing: Theme.spacingSmall
                model: !root.loggedIn && tabs.currentIndex < 2 ? [] : tabs.currentIndex === 0 ? root.myDeviceRows : root.visibleRows
                keyNavigationEnabled: true
                activeFocusOnTab: true
                ScrollBar.vertical: TYScrollBar {}
                Keys.onReturnPressed: if (currentIndex >= 0) root.connectRow(root.rowAt(currentIndex))
                Keys.onEnterPressed: if (currentIndex >= 0) root.connectRow(root.rowAt(currentIndex))
                Keys.onMenuPressed: root.openRowMenuByKeyboard()
                Keys.onPressed: function (event) {
                    if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                        root.openRowMenuByKeyboard()
                        event.accepted = true
                    }
                }

                delegate: Rectangle {
                    id: rowItem
                    required property var modelData
                    required property int index
                    objectName: "deviceRow_" + modelData.deviceId
                    // A screen reader names the row, and with it the row's buttons, by its device.
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name && modelData.name !== modelData.deviceId
                                     ? modelData.name + ", " + modelData.deviceId : modelData.deviceId
                    Accessible.selectable: true
                    Accessible.selected: ListView.isCurrentItem
                    width: ListView.view.width
                    height: 64
                    radius: Theme.radiusMedium
                    color: rowMouse.containsMouse ? Theme.surfaceHover : Theme.surface
                    border.width: ListView.isCurrentItem && ListView.view.activeFocus ? 2 : Theme.borderWidthThin
                    border.color: ListView.isCurrentItem && ListView.view.activeFocus ? Theme.primary : Theme.border

                    MouseArea {
                        id: rowMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: function (mouse) {
                            list.currentIndex = rowItem.index
                            if (mouse.button === Qt.RightButton) {
                                var p = rowMouse.mapToItem(root, mouse.x, mouse.y)
                                root.openRowMenu(rowItem.modelData, p.x, p.y)
                            }
                        }
                        onDoubleClicked: root.connectRow(rowItem.modelData)
                    }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: Theme.spacingLarge
                        anchors.rightMargin: Theme.spacingMedium
                        spacing: Theme.spacingMedium

                        Item {
                            width: 36
                            height: 36
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: FluentIconGlyph.tVMonitorGlyph
                                font.family: "Segoe Fluent Icons"
                                font.pixelSize: 24
                                color: Theme.primary
                            }
                            Rectangle {
                                visible: rowItem.modelData.presence
                                anchors.right: parent.right
                                anchors.bottom: parent.bottom
                                width: 10; height: 10; radius: 5
                                color: rowItem.modelData.online ? Theme.success : Theme.textDisabled
                                border.width: 2
                                border.color: Theme.surface
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: rowItem.modelData.name
                                color: Theme.text
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeMedium
                                font.weight: Theme.fontWeightDemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: rowItem.modelData.deviceId
                                      + (rowItem.modelData.presence ? " · " + (rowItem.modelData.online ? qsTr("Online") : qsTr("Offline")) : "")
                                      + (rowItem.modelData.detail ? " · " + rowItem.modelData.detail : "")
                                color: Theme.textSecondary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSizeSmall
                                elide: Text.ElideRight
                            }
                        }
                        TYIconButton {
                            objectName: "favoriteButton"
                            visible: root.loggedIn
                            iconSource: rowItem.modelData.favorite ? FluentIconGlyph.favoriteStarFillGlyph : FluentIconGlyph.favoriteStarGlyph
                            iconColor: rowItem.modelData.favorite ? Theme.warning : Theme.textSecondary
                            buttonStyle: TYIconButton.Style.Transparent
                            toolTipText: rowItem.modelData.favorite ? qsTr("Remove from favorites") : qsTr("Add to favorites")
                            Accessible.name: toolTipText
                            onClicked: root.toggleFavorite(rowItem.modelData)
                        }
                        TYIconButton {
                            objectName: "forgetButton"
                            visible: rowItem.modelData.recent === true
                            iconSource: FluentIconGlyph.deleteGlyph
                            buttonStyle: TYIconButton.Style.Transparent
                            iconHoverColor: Theme.error
                            toolTipText: qsTr("Remove")
                            Accessible.name: toolTipText
                            onClicked: root.forgetRow(rowItem.modelData)
                        }
                        TYButton {
                            objectName: "connectRowButton"
                            text: qsTr("Connect")
                            buttonType: TYButton.Type.Secondary
                            onClicked: root.connectRow(rowItem.modelData)
                        }
                    }
                }
            }
        }
    }

    TYMenu {
        id: rowMenu
        objectName: "deviceRowMenu"
        accessibleName: root.menuRow ? String(root.menuRow.name || root.menuRow.deviceId || "") : ""
        focus: true
        readonly property bool forFavorite: root.menuRow !== null && root.menuRow.favoriteTab === true
        // Back to the list, unless an entry opened the remark editor or the removal's question.
        onClosed: if (!remarkDialog.showing && !removeDialog.showing) list.forceActiveFocus()
        TYMenuItem {
            objectName: "remarkMenuItem"
            text: rowMenu.forFavorite ? qsTr("Edit Remark") : qsTr("Set Remark")
            iconText: FluentIconGlyph.editGlyph
            onTriggered: root.editRemark(root.menuRow)
        }
        TYMenuItem {
            objectName: "removeMenuItem"
            text: rowMenu.forFavorite ? qsTr("Remove Favorite") : qsTr("Remove")
            iconText: FluentIconGlyph.deleteGlyph
            isDestructive: true
            onTriggered: root.removeRow(root.menuRow)
        }
    }

    TYDialog {
        id: remarkDialog
        objectName: "remarkDialog"
        dialogWidth: 400
        dialogHeight: 220
        onClosed: list.forceActiveFocus()
        onAccepted: list.forceActiveFocus()

        TYTextField {
            id: remarkField
            objectName: "remarkField"
            anchors.left: parent.left
            anchors.right: parent.right
            placeholderText: root.menuRow ? root.menuRow.deviceId : ""
            maximumLength: 64
            onTextChanged: { error = false; errorText = "" }
            Keys.onReturnPressed: root.saveRemark()
            Keys.onEnterPressed: root.saveRemark()
        }

        footer: [
            TYButton {
                objectName: "remarkCancelButton"
                text: qsTr("Cancel")
                buttonType: TYButton.Type.Secondary
                onClicked: remarkDialog.hide()
            },
            TYButton {
                objectName: "remarkSaveButton"
                text: qsTr("Save")
                onClicked: root.saveRemark()
            }
        ]
    }

    TYDialog {
        id: removeDialog
        objectName: "removeDialog"
        dialogWidth: 420
        dialogHeight: 200
        onClosed: list.forceActiveFocus()
        onAccepted: list.forceActiveFocus()

        Text {
            id: removeText
            objectName: "removeText"
            anchors.left: parent.left
            anchors.right: parent.right
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Cancel first: it takes the keyboard when the question shows.
        footer: [
            TYButton {
                objectName: "removeCancelButton"
                text: qsTr("Cancel")
                buttonType: TYButton.Type.Secondary
                onClicked: removeDialog.hide()
            },
            TYButton {
                objectName: "removeConfirmButton"
                text: qsTr("Remove")
                buttonType: TYButton.Type.Danger
                onClicked: root.confirmRemoval()
            }
        ]
    }
}
