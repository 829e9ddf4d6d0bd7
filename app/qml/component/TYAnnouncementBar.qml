import QtQuick
import QtQuick.Layouts

// A one-line banner for a short announcement: a glyph and a styled message with links. A message
// wider than its room scrolls as a marquee that the pointer holds still. Links are reported, never
// opened here; the message keeps only a short list of tags and no pictures, so the bar loads nothing.
Rectangle {
    id: root

    property string text: ""
    property string icon: FluentIconGlyph.megaphoneGlyph
    property real scrollSpeed: 60
    property bool showSeparator: true

    readonly property alias overflow: scrollArea.overflow
    readonly property alias needsScroll: scrollArea.needsScroll
    readonly property alias hovered: scrollArea.hovered

    signal linkActivated(string link)

    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    visible: text !== ""
    implicitHeight: visible ? Theme.buttonHeightSmall : 0
    color: Theme.surfaceVariant
    clip: true

    Behavior on implicitHeight {
        NumberAnimation {
            duration: Theme.animationDurationMedium
            easing.type: Easing.OutCubic
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spacingMedium
        anchors.rightMargin: Theme.spacingMedium
        spacing: Theme.spacingSmall

        TYText {
            objectName: "icon"
            visible: root.icon !== ""
            text: root.icon
            font.family: Theme.iconFontFamily
            font.pixelSize: 14
            colorRole: TYText.ColorRole.Custom
            customColor: Theme.info
            Layout.alignment: Qt.AlignVCenter
        }

        Item {
            id: scrollArea

            readonly property real overflow: Math.max(0, message.implicitWidth - width)
            readonly property bool needsScroll: overflow > 0
            readonly property bool hovered: messageArea.containsMouse

            objectName: "scrollArea"
            clip: true
            Layout.fillWidth: true
            Layout.fillHeight: true

            onNeedsScrollChanged: {
                if (!needsScroll)
                    message.x = 0
            }

            TYText {
                id: message

                objectName: "message"
                type: TYText.Type.Caption
                textFormat: Text.StyledText
                text: LinkPolicy.safeStyledText(root.text)
                linkColor: Theme.accentTextOn(root.color)
                width: implicitWidth
                y: (scrollArea.height - height) / 2
                onLinkActivated: function(link) { root.linkActivated(link) }

                MouseArea {
                    id: messageArea

                    anchors.fill: parent
                    acceptedButtons: Qt.NoButton
                    hoverEnabled: true
                    cursorShape: message.linkAt(mouseX, mouseY) !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }

            SequentialAnimation {
                id: marquee

                objectName: "marquee"
                running: scrollArea.needsScroll && root.visible
                paused: running && scrollArea.hovered
                loops: Animation.Infinite

                PauseAnimation {
                    duration: 2000
                }

                NumberAnimation {
                    target: message
                    property: "x"
                    from: 0
                    to: -scrollArea.overflow
                    duration: Math.trunc(scrollArea.overflow / Math.max(root.scrollSpeed, 1e-6) * 1000)
                    easing.type: Easing.Linear
                }

                PauseAnimation {
                    duration: 2000
                }

                PropertyAction {
                    target: message
                    property: "x"
                    value: 0
                }

                onRunningChanged: {
                    if (!running)
                        message.x = 0
                }
            }
        }
    }

    TYSeparator {
        objectName: "separator"
        visible: root.showSeparator
        orientation: TYSeparator.Orientation.Horizontal
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
