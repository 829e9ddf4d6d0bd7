pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tessaly 1.0
import "RemoteLogic.js" as Logic

// Where the selected session's video latency goes, its video and transport figures and route.
Rectangle {
    id: root

    property var stats: null

    readonly property color _overlayLabel: Qt.rgba(1, 1, 1, 0.7)
    readonly property color _overlayValue: "#FFFFFF"
    readonly property color _overlaySection: Qt.rgba(1, 1, 1, 0.6)
    readonly property real maxBarMs: Logic.maxBarMs(stats)

    function fmtMs(v) { return Logic.fmtMs(v) }
    function fmtBandwidth(k) { return Logic.fmtBandwidth(k) }
    function routeTypeLabel(t) { return Logic.routeTypeLabel(t) }
    function routeTypeColor(t) { return Logic.routeTypeColor(t, _overlayValue) }
    function ipVersionTag(v) { return Logic.ipVersionTag(v) }
    function formatAddress(a) { return Logic.formatAddress(a) }
    function val(key) { return stats ? stats[key] : undefined }
    function dash(v) { return (v === undefined || v === null || v === "") ? "\u2014" : String(v) }

    width: 320
    height: content.implicitHeight + 2 * Theme.spacingMedium
    radius: Theme.radiusMedium
    // Nearly opaque: the remote desk's own text must not read through the figures.
    color: Qt.rgba(0.06, 0.06, 0.07, 0.95)
    border.width: Theme.borderWidthThin
    border.color: Qt.rgba(1, 1, 1, 0.1)

    component Heading: TYText {
        type: TYText.Type.Caption
        colorRole: TYText.ColorRole.Custom
        customColor: Qt.rgba(1, 1, 1, 0.45)
        font.bold: true
        font.letterSpacing: 1.5
    }
    component Sep: TYSeparator {
        orientation: TYSeparator.Orientation.Horizontal
        separatorColor: Qt.rgba(1, 1, 1, 0.15)
        Layout.fillWidth: true
    }
    component Row2: TYLabel {
        Layout.fillWidth: true
        labelColor: Qt.rgba(1, 1, 1, 0.7)
        valueColor: "#FFFFFF"
        monoValue: true
        labelWidth: 90
    }
    component Candidate: RowLayout {
        id: candidate
        property var c: ({})
        spacing: 4
        Layout.fillWidth: true
        TYText { Layout.preferredWidth: 38; mono: true; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Custom
                 text: candidate.c.type || ""
                 customColor: candidate.c.type === "host" ? "#66BB6A" : (candidate.c.type === "srflx" || candidate.c.type === "prflx") ? "#4FC3F7"
                              : candidate.c.type === "relay" ? "#FFA726" : Qt.rgba(1, 1, 1, 0.7) }
        TYText { Layout.preferredWidth: 22; mono: true; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Custom
                 text: candidate.c.protocol || ""; customColor: Qt.rgba(1, 1, 1, 0.7) }
        TYText { Layout.preferredWidth: 28; mono: true; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Custom
                 text: Logic.ipVersionTag(candidate.c.isIpv6); customColor: candidate.c.isIpv6 ? "#CE93D8" : "#90CAF9" }
        TYText { Layout.fillWidth: true; mono: true; type: TYText.Type.Caption; colorRole: TYText.ColorRole.Custom
                 text: Logic.formatAddress(candidate.c.address); customColor: "#FFFFFF"; elide: Text.ElideRight }
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingMedium
        spacing: Theme.spacingXSmall

        TYText { text: "Video Stats"; type: TYText.Type.Body; font.weight: Theme.fontWeightDemiBold
                 colorRole: TYText.ColorRole.Custom; customColor: root._overlayValue }
        Sep {}
        Heading { text: "LATENCY" }
        Repeater {
            model: [["Capture", "captureMs", "#4FC3F7"], ["Encode", "encodeMs", "#81C784"],
                    ["Network", "networkDelayMs", "#FFA726"], ["Decode", "decodeMs", "#FFB74D"],
                    ["Paint", "paintMs", "#E57373"]]
            delegate: RowLayout {
                id: latencyRow
                required property var modelData
                objectName: "latency_" + modelData[1]
                readonly property real ms: root.stats ? Logic.num(root.stats[modelData[1]]) : 0
                Layout.fillWidth: true
                spacing: Theme.spacingSmall
                TYText { Layout.preferredWidth: 55; text: latencyRow.modelData[0]; type: TYText.Type.Caption
                         colorRole: TYText.ColorRole.Custom; customColor: root._overlayLabel }
                TYProgressBar {
                    objectName: "bar"
                    Accessible.name: latencyRow.modelData[0] + " " + Math.round(latencyRow.ms) + " ms"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 10
                    implicitHeight: 10
                    progressColor: latencyRow.modelData[2]
                    value: Math.min(1, parent.ms / root.maxBarMs)
                    background: Rectangle { radius: height / 2; color: Qt.rgba(1, 1, 1, 0.08) }
                }
                TYText { objectName: "value"; Layout.preferredWidth: 55; horizontalAlignment: Text.AlignRight; mono: true
                         type: TYText.Type.Caption; colorRole: TYText.ColorRole.Custom; customColor: root._overlayValue
                         text: root.fmtMs(root.stats ? root.stats[latencyRow.modelData[1]] : 0) }
            }
        }
        TYLabel {
            Layout.fillWidth: true
            label: "Total"; labelColor: root._overlayValue; valueColor: root._overlayValue
            monoValue: true; valueWeight: Theme.fontWeightDemiBold; labelWidth: 55 + Theme.spacingSmall
            value: root.fmtMs(root.stats ? root.stats.totalLatencyMs : 0)
        }
        Sep {}
        Heading { text: "CONNECTION" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Row2 { objectName: "resolution"; label: "Resolution"
                   value: root.val("frameWidth") > 0 ? root.val("frameWidth") + " x " + root.val("frameHeight") : "\u2014" }
            Row2 { objectName: "codec"; label: "Codec"; value: root.dash(root.val("codec")) }
            Row2 { objectName: "quality"; label: "Quality"; value: root.val("frameQuality") >= 0 ? String(root.val("frameQuality")) : "\u2014" }
            Row2 { label: "Frame Rate"; value: Math.round(Logic.num(root.val("frameRate"))) + " fps" }
            Row2 { objectName: "bandwidth"; label: "Bandwidth"; value: root.fmtBandwidth(root.val("bandwidthKbps")) }
            Row2 { label: "Input RTT"; value: root.fmtMs(root.stats ? root.stats.inputRoundtripMs : 0) }
            Row2 { label: "Packet Rate"; value: Math.round(Logic.num(root.val("packetRate"))) + " /s" }
            Row2 { label: "Encoded Rect"
                   value: root.val("encodedRectWidth") > 0 ? root.val("encodedRectWidth") + " x " + root.val("encodedRectHeight") : "\u2014" }
        }
        Sep {}
        Heading { text: "ICE / ROUTE" }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Row2 { objectName: "routeType"; label: "Type"; value: root.routeTypeLabel(root.val("routeType"))
                   valueWeight: Theme.fontWeightDemiBold; valueColor: root.routeTypeColor(root.val("routeType")) }
            Row2 { label: "Protocol"; value: root.dash(root.val("transportProtocol")) }
            Row2 { objectName: "local"; label: "Local"
                   value: root.val("localAddress") ? root.val("localAddress") + " (" + (root.val("localCandidateType") || "") + ")" : "\u2014" }
            Row2 { objectName: "remote"; label: "Remote"
                   value: root.val("remoteAddress") ? root.formatAddress(root.val("remoteAddress")) + " (" + (root.val("remoteCandidateType") || "") + ")" : "\u2014" }
        }
        Heading { text: "CLIENT CANDIDATES"; visible: (root.val("localCandidates") || []).length > 0 }
        Repeater { model: root.val("localCandidates") || []; delegate: Candidate { required property var modelData; c: modelData } }
        Heading { text: "HOST CANDIDATES"; visible: (root.val("remoteCandidates") || []).length > 0 }
        Repeater { model: root.val("remoteCandidates") || []; delegate: Candidate { required property var modelData; c: modelData } }
    }
}
