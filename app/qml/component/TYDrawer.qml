pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// A modal side panel with a title bar and a close button.
Drawer {
    id: control

    property string title: ""
    property bool showCloseButton: true
    // What a screen reader calls the close button (the user's language: the window gives it).
    property string closeButtonName: "Close"
    default property alias content: contentArea.data

    implicitWidth: 320
    implicitHeight: parent ? parent.height : 0
    modal: true
    interactive: true
    // The style's one-pixel edge padding is dropped: the background draws its own border.
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0

    enter: Transition {
        NumberAnimation {
            property: "position"
            to: 1.0
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutCubic
        }
    }

    exit: Transition {
        NumberAnimation {
            property: "position"
            to: 0.0
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutCubic
        }
    }

    background: Rectangle {
        objectName: "drawerBackground"
        color: Theme.surface
        // The software scene graph runs no shader effects and would leave the panel undrawn.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Unknown && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: DropShadow {
            objectName: "drawerShadow"
            horizontalOffset: control.edge === Qt.LeftEdge ? 4 : -4
            verticalOffset: 0
            radius: 32
            samples: 65
            color: Qt.rgba(0, 0, 0, 0.3)
            transparentBorder: true
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: Theme.borderWidthThin
            border.color: Theme.border
        }
    }

    T.Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.5)

        Behavior on opacity {
            NumberAnimation {
                duration: Theme.animationDurationMedium
                easing.type: Easing.OutCubic
            }
        }
    }

    contentItem: Item {
        Accessible.role: Accessible.Dialog
        Accessible.name: control.title

        Rectangle {
            id: titleBar

            objectName: "titleBar"
            width: parent.width
            height: Theme.buttonHeightLarge
            color: Theme.surfaceVariant

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: Theme.borderWidthThin
                color: Theme.border
            }

            Text {
                objectName: "title"
                x: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                // The close button's room stays reserved when it is hidden.
                width: parent.width - 2 * Theme.spacingMedium - closeButton.width - Theme.spacingMedium
                textFormat: Text.PlainText
                text: control.title
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeLarge
                font.weight: Theme.fontWeightDemiBold
                elide: Text.ElideRight
            }

            TYIconButton {
                id: closeButton

                objectName: "closeButton"
                anchors.right: parent.right
                anchors.rightMargin: Theme.spacingMedium
                anchors.verticalCenter: parent.verticalCenter
                visible: control.showCloseButton
                iconSource: FluentIconGlyph.cancelGlyph
                buttonStyle: TYIconButton.Style.Transparent
                Accessible.name: control.closeButtonName
                onClicked: control.close()
            }
        }

        Item {
            id: contentArea

            objectName: "contentArea"
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spacingMedium
        }
    }
}
