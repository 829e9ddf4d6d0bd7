import QtQuick
import QtQuick.Controls.Basic

// A themed tab strip; the line along the edge that faces the content follows tabPosition.
TabBar {
    id: control

    enum Position {
        Top,
        Bottom,
        Left,
        Right
    }

    property int tabPosition: TYTabBar.Position.Top

    readonly property bool _vertical: tabPosition === TYTabBar.Position.Left || tabPosition === TYTabBar.Position.Right

    Accessible.role: Accessible.PageTabList

    spacing: 0
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    background: Item {
        Rectangle {
            objectName: "edgeLine"
            color: Theme.border
            x: control.tabPosition === TYTabBar.Position.Left ? parent.width - width : 0
            y: control._vertical || control.tabPosition === TYTabBar.Position.Bottom ? 0 : parent.height - height
            width: control._vertical ? Theme.borderWidthThin : parent.width
            height: control._vertical ? parent.height : Theme.borderWidthThin
        }
    }

    // Tabs keep their own width; when they are wider than the bar, the strip flicks and the
    // current tab is scrolled into view.
    contentItem: ListView {
        objectName: "strip"
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: control._vertical ? ListView.Vertical : ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        interactive: control._vertical ? contentHeight > height : contentWidth > width
        clip: true
        snapMode: ListView.NoSnap
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: Math.min(40, (control._vertical ? height : width) / 4)
        preferredHighlightEnd: (control._vertical ? height : width) - preferredHighlightBegin
        highlightMoveDuration: Theme.animationDurationMedium
        highlightResizeDuration: 0
        highlightFollowsCurrentItem: true
    }
}
