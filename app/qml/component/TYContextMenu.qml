import QtQuick

// A menu that opens where its parent item is right-clicked.
TYMenu {
    id: control

    modal: true
    dim: false
    // Escape closes only a popup that has the focus.
    focus: true

    Component.onCompleted: {
        if (parent)
            rightClickArea.createObject(parent)
    }

    Component {
        id: rightClickArea

        MouseArea {
            objectName: "contextMenuArea"
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onClicked: function(mouse) {
                control.x = mouse.x
                control.y = mouse.y
                control.open()
                mouse.accepted = true
            }
        }
    }
}
