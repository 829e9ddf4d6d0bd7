import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaly 1.0

// The pop-ups, each open over its own part of the page: dialog, message box, calendar, context
// menu, menu, tool tip, drawer and toast.
Item {
    id: page

    // Left: a dialog over its own panel.
    Item {
        id: dialogHost

        x: Theme.spacingXLarge
        y: Theme.spacingXLarge
        width: 500
        height: 300

        TYCard { anchors.fill: parent }

        TYDialog {
            id: dialog

            title: "Rename device"
            dialogWidth: 440
            dialogHeight: 270
            footer: [
                TYButton { text: "取消"; buttonType: TYButton.Type.Secondary },
                TYButton { text: "确认" }
            ]

            ColumnLayout {
                anchors.fill: parent
                spacing: Theme.spacingSmall
                TYText { text: "Name shown in the device list"; colorRole: TYText.ColorRole.Secondary }
                TYTextField { Layout.fillWidth: true; text: "Office PC" }
            }
        }
    }

    // Middle: a question message box over its own panel.
    Item {
        id: boxHost

        x: dialogHost.x + dialogHost.width + Theme.spacingXLarge
        y: Theme.spacingXLarge
        width: 520
        height: 300

        TYCard { anchors.fill: parent }

        TYMessageBox {
            id: box

            title: "Disconnect?"
            message: "The remote session with Office PC ends and its window closes."
            detailMessage: "Files still transferring are cancelled."
            messageType: TYMessageBox.Type.Question
            buttons: TYMessageBox.Buttons.YesNoCancel
        }
    }

    // Bottom left: the calendar of a date-and-time field, opened.
    TYDateTimePicker {
        id: picker

        x: Theme.spacingXLarge
        y: dialogHost.y + dialogHost.height + Theme.spacingLarge
        showTime: true
        selectedDate: new Date()
    }

    // Bottom middle: a right-click area with its context menu open, a menu and a tool tip.
    Rectangle {
        id: contextArea

        x: picker.x + 360
        y: picker.y
        width: 250
        height: 260
        radius: Theme.radiusMedium
        color: Theme.surface
        border.color: Theme.border

        TYText {
            anchors.horizontalCenter: parent.horizontalCenter
            y: Theme.spacingSmall
            text: "Right-click area"
            colorRole: TYText.ColorRole.Secondary
        }

        TYContextMenu {
            id: contextMenu

            width: 180
            TYMenuItem { text: "Copy ID"; iconText: FluentIconGlyph.copyGlyph }
            TYMenuItem { text: "Connect"; iconText: FluentIconGlyph.remoteGlyph }
            TYMenuSeparator {}
            TYMenuItem { text: "Remove"; iconText: FluentIconGlyph.deleteGlyph; isDestructive: true }
        }
    }

    TYMenu {
        id: menu

        x: contextArea.x + contextArea.width + Theme.spacingLarge
        y: contextArea.y
        width: 220

        TYMenuItem { text: "Account Settings"; iconText: FluentIconGlyph.settingsGlyph }
        TYMenuItem { text: "Checked mode"; checkable: true; checked: true }
        TYMenuItem { text: "More"; hasSubmenu: true }
        TYMenuSeparator {}
        TYMenuItem { text: "Logout"; iconText: FluentIconGlyph.signOutGlyph; isDestructive: true }
        TYMenuItem { text: "Disabled"; enabled: false }
    }

    TYButton {
        id: tipAnchor

        x: menu.x
        y: contextArea.y + 300
        text: "Hover me"
        buttonType: TYButton.Type.Secondary

        TYToolTip {
            id: tip

            tipDelay: 0
            text: "Opens the file transfer drawer"
        }
    }

    TYDrawer {
        id: drawer

        edge: Qt.RightEdge
        width: 340
        modal: false
        title: "File Transfers"

        TYEmptyState {
            anchors.fill: parent
            iconSource: FluentIconGlyph.sortGlyph
            title: "No Transfers"
            description: "Use the menu to upload or download files"
        }
    }

    TYToast {
        id: toast

        autoHide: false
    }

    // The pop-ups open once the page is on screen.
    Timer {
        interval: 50
        running: true
        onTriggered: {
            dialog.show()
            box.show()
            picker.open()
            contextMenu.x = 40
            contextMenu.y = 40
            contextMenu.open()
            menu.open()
            tip.visible = true
            drawer.open()
            toast.show("Warning: the host is about to restart", TYToast.Type.Warning)
        }
    }
}
