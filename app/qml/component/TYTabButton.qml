import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// One tab of a TYTabBar, with an optional glyph and an optional close box.
TabButton {
    id: control

    property string iconSource: ""
    property bool showCloseButton: false

    signal closeClicked()

    // The checked tab's label is accent-coloured where that reads on its fill.
    readonly property color _contentColor: checked ? Theme.accentTextOn(Theme.surfaceHover) : hovered ? Theme.text : Theme.textMuted

    // A tab keeps its own width (its label is never squeezed to an ellipsis to share the bar);
    // in a vertical bar it fills the bar's width. The bar scrolls when the tabs do not fit.
    Accessible.role: Accessible.PageTab
    Accessible.name: text

    width: (TabBar.tabBar as TYTabBar) && (TabBar.tabBar as TYTabBar)._vertical === true ? TabBar.tabBar.availableWidth : implicitWidth
    padding: Theme.spacingMedium
    spacing: Theme.spacingSmall
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSizeMedium
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: RowLayout {
        spacing: control.spacing

        Text {
            objectName: "glyph"
            visible: control.iconSource !== ""
            textFormat: Text.PlainText
            text: control.iconSource
            color: control._contentColor
            font.family: Theme.iconFontFamily
            font.pixelSize: Theme.fontSizeMedium
            Layout.alignment: Qt.AlignVCenter

            Behavior on color {
                ColorAnimation {
                    duration: Theme.animationDurationFast
                }
            }
        }

        Text {
            objectName: "label"
            textFormat: Text.PlainText
            text: control.text
            font: control.font
            color: control._contentColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Layout.fillWidth: true

            Behavior on color {
                ColorAnimation {
                    duration: Theme.animationDurationFast
                }
            }
        }

        Rectangle {
            objectName: "closeBox"
            visible: control.showCloseButton
            implicitWidth: 20
            implicitHeight: 20
            radius: Theme.radiusSmall
            color: closeArea.containsMouse ? Theme.surfaceHover : "transparent"
            Layout.alignment: Qt.AlignVCenter

            Behavior on color {
                ColorAnimation {
                    duration: Theme.animationDurationFast
                }
            }

            Text {
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: FluentIconGlyph.cancelGlyph
                color: Theme.textMuted
                font.family: Theme.iconFontFamily
                font.pixelSize: 12
            }

            // Takes the click, so the tab does not become current.
            MouseArea {
                id: closeArea

                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: control.closeClicked()
            }
        }
    }

    background: Rectangle {
        color: control.checked ? Theme.surfaceHover
             : control.hovered ? Qt.rgba(Theme.surfaceHover.r, Theme.surfaceHover.g, Theme.surfaceHover.b, 0.5)
             : "transparent"

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        Rectangle {
            objectName: "indicator"
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Theme.primary
            visible: control.checked
        }

        // The kit's keyboard focus mark, inside the tab: the bar clips what lies outside it.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: 2
            radius: Theme.radiusSmall
            color: "transparent"
            border.width: Theme.borderWidthMedium
            border.color: Theme.borderFocus
            visible: control.visualFocus
        }
    }

    HoverHandler {
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
