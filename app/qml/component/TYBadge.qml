import QtQuick

// A small count or text label on a pill, or a dot. It takes no mouse input.
Rectangle {
    id: root

    enum Type {
        Primary,
        Success,
        Warning,
        Error,
        Info
    }

    property int badgeType: TYBadge.Type.Primary
    property int count: -1
    property int maxCount: 99
    property bool dot: false
    property string text: ""

    readonly property string displayText: count >= 0 ? (count > maxCount ? maxCount + "+" : String(count)) : text
    readonly property color fillColor: {
        switch (badgeType) {
        case TYBadge.Type.Success: return Theme.success
        case TYBadge.Type.Warning: return Theme.warning
        case TYBadge.Type.Error: return Theme.error
        case TYBadge.Type.Info: return Theme.info
        default: return Theme.primary
        }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: root.dot ? "" : root.displayText

    // A badge is a short mark: a long text elides at 160 px.
    implicitWidth: dot ? 8 : Math.min(160, Math.max(20, label.implicitWidth + 2 * Theme.spacingSmall))
    implicitHeight: dot ? 8 : 20
    radius: height / 2
    color: fillColor

    Text {
        id: label

        objectName: "label"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(implicitWidth, root.width - 2 * Theme.spacingSmall))
        elide: Text.ElideRight
        visible: !root.dot
        textFormat: Text.PlainText
        text: root.displayText
        // The on-primary colour where it reads, else the readable text colour (success and
        // warning fills are too light for white).
        color: Theme.textOn(root.fillColor)
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSizeSmall
        font.weight: Theme.fontWeightDemiBold
    }
}
