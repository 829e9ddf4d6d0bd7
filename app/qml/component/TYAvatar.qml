import QtQuick

// A round avatar: a picture, or the initials of a name on a coloured disc, with an optional
// status dot at its lower right.
Item {
    id: root

    enum Size {
        Small,
        Medium,
        Large,
        XLarge
    }

    property int avatarSize: TYAvatar.Size.Medium
    property color backgroundColor: Theme.primary
    property color badgeColor: Theme.success
    property string imageSource: ""
    property string name: ""
    property bool showBadge: false
    property color textColor: Theme.textOn(backgroundColor)

    readonly property int side: avatarSize === TYAvatar.Size.Small ? 24
                              : avatarSize === TYAvatar.Size.Large ? 48
                              : avatarSize === TYAvatar.Size.XLarge ? 64 : 32
    readonly property int _fontSize: avatarSize === TYAvatar.Size.Small ? Theme.fontSizeSmall
                                   : avatarSize === TYAvatar.Size.Large ? Theme.fontSizeLarge
                                   : avatarSize === TYAvatar.Size.XLarge ? Theme.fontSizeXLarge : Theme.fontSizeMedium
    readonly property string initials: initialsOf(name)

    // "?" for an empty name; the first letters of the first two words; else the first two
    // characters of the one word; upper-cased.
    function initialsOf(text) {
        var words = String(text).trim().split(/\s+/).filter(function(w) { return w.length > 0 })
        if (words.length === 0)
            return "?"
        if (words.length >= 2)
            return (Array.from(words[0])[0] + Array.from(words[1])[0]).toUpperCase()
        return Array.from(words[0]).slice(0, 2).join("").toUpperCase()
    }

    Accessible.role: Accessible.Graphic
    Accessible.name: root.name

    implicitWidth: side
    implicitHeight: side

    Rectangle {
        id: disc

        anchors.fill: parent
        radius: width / 2
        color: root.backgroundColor
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.1)
        clip: true

        Image {
            objectName: "image"
            anchors.fill: parent
            visible: root.imageSource !== ""
            source: root.imageSource
            fillMode: Image.PreserveAspectCrop
        }

        Text {
            objectName: "initials"
            anchors.centerIn: parent
            visible: root.imageSource === ""
            textFormat: Text.PlainText
            text: root.initials
            color: root.textColor
            font.family: Theme.fontFamily
            font.weight: Theme.fontWeightDemiBold
            font.pixelSize: root._fontSize
        }
    }

    Rectangle {
        objectName: "badge"
        visible: root.showBadge
        width: root.side / 3
        height: width
        radius: width / 2
        x: root.width - width
        y: root.height - height
        color: root.badgeColor
        border.width: 2
        border.color: Theme.background
    }
}
