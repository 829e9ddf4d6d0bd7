pragma ComponentBehavior: Bound
import QtQuick
import Tessaly 1.0

// Asks the user to approve or reject an agent's tool call, or a loosening of the agent's trust
// policy, that waits for confirmation. The agent that asks cannot answer it itself. Requests
// that arrive while one is shown wait in a queue and are shown in turn, each with the time it
// has left, so that every request gets its answer from the dialog. While it shows it holds the
// keyboard: focus starts on Reject, Tab and Backtab move between the two buttons, Space or Enter
// presses the focused one and Escape rejects; no key approves unless Approve has the focus.
FocusScope {
    id: root

    property string confirmationId: ""
    property string deviceId: ""
    property string toolName: ""
    property var toolArguments: ({})
    property string riskLevel: "medium"
    property var reasons: []
    property int timeoutSecs: 60
    property bool showing: false
    // Requests waiting behind the shown one: {confirmationId, deviceId, toolName, args, risk,
    // reasons, timeout, deadline (ms since the epoch)}.
    property var queue: []
    readonly property int queuedCount: queue.length
    property alias remaining: countdownTimer.remaining

    signal approved(string confirmationId, string reason)
    signal rejected(string confirmationId, string reason)

    anchors.fill: parent
    z: Theme.zIndexModal + 10
    visible: showing

    function showConfirmation(confId, devId, tool, args, risk, reasonList, timeout) {
        const req = { confirmationId: String(confId), deviceId: String(devId || ""), toolName: String(tool || ""),
                      args: args || {}, risk: risk === undefined || risk === null ? "" : String(risk),
                      reasons: reasonList || [], timeout: timeout | 0,
                      deadline: Date.now() + (timeout | 0) * 1000 }
        if (showing) {
            const q = queue.slice()
            q.push(req)
            queue = q
            return
        }
        present(req, req.timeout)
        appear.restart()
    }

    function present(req, secs) {
        confirmationId = req.confirmationId
        deviceId = req.deviceId
        toolName = req.toolName
        toolArguments = req.args
        riskLevel = req.risk
        reasons = req.reasons
        timeoutSecs = req.timeout
        countdownTimer.remaining = secs
        if (!countdownTimer.running) countdownTimer.start()
        showing = true
        takeFocus()
    }

    // Each request starts on Reject, marked as the keyboard's button.
    function takeFocus() {
        rejectButton.forceActiveFocus(Qt.TabFocusReason)
    }

    function hide() {
        showing = false
        countdownTimer.stop()
    }

    Keys.onEscapePressed: function (event) {
        event.accepted = true
        if (root.showing) root.answer(false, "user_rejected")
    }
    // Keys the buttons leave go nowhere else while the dialog shows.
    Keys.onPressed: function (event) { event.accepted = root.showing }

    // Drops every shown and queued request without answering (their wait ended elsewhere).
    function clearAll() {
        queue = []
        hide()
    }

    function answer(ok, reason) {
        const id = confirmationId
        if (ok) approved(id, reason)
        else rejected(id, reason)
        next()
    }

    // Shows the oldest queued request that still has time; those whose time ran out while they
    // waited are answered "timeout" on the way.
    function next() {
        while (queue.length > 0) {
            const q = queue.slice()
            const req = q.shift()
            queue = q
            const left = Math.ceil((req.deadline - Date.now()) / 1000)
            if (left > 0) { present(req, left); return }
            rejected(req.confirmationId, "timeout")
        }
        hide()
    }

    // The agent asks to change its own trust policy: the arguments hold the current policy and
    // the one asked for.
    readonly property bool policyChange: toolName === "set_trust_policy"

    readonly property color riskColor: riskLevel === "critical" ? Theme.error : riskLevel === "high" ? "#F59E0B" : Theme.warning
    readonly property color headerTint: riskLevel === "critical" ? Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.15)
        : riskLevel === "high" ? Qt.rgba(0.96, 0.62, 0.04, 0.15) : Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.15)
    readonly property color iconColor: riskLevel === "critical" ? Theme.error : "#F59E0B"

    Timer {
        id: countdownTimer
        property int remaining: 60
        interval: 1000
        repeat: true
        onTriggered: {
            remaining -= 1
            if (remaining <= 0) root.answer(false, "timeout")
        }
    }

    ParallelAnimation {
        id: appear
        NumberAnimation { target: dim; property: "opacity"; from: 0; to: 1; duration: Theme.animationDurationMedium }
        NumberAnimation { target: card; property: "opacity"; from: 0; to: 1; duration: Theme.animationDurationMedium }
        NumberAnimation { target: card; property: "scale"; from: 0.8; to: 1; duration: Theme.animationDurationMedium
                          easing.type: Easing.OutBack }
    }

    Rectangle {
        id: dim
        anchors.fill: parent
        color: Theme.overlay
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: function (w) { w.accepted = true }
                    onPressed: root.takeFocus() }
    }

    Item {
        id: card
        objectName: "card"
        Accessible.role: Accessible.Dialog
        Accessible.name: qsTr("Operation Confirmation Required")
        Accessible.description: qsTr("Tool: %1, device: %2, risk: %3").arg(root.toolName)
                                .arg(root.deviceId !== "" ? root.deviceId : "\u2014").arg(root.riskLevel)
        anchors.centerIn: parent
        width: 480
        height: column.height

        Rectangle {
            id: cardBackground
            anchors.fill: parent
            color: Theme.surface
            radius: Theme.radiusLarge
        }
        TYShadow { target: cardBackground; shadowSize: 20; shadowColor: Qt.rgba(0, 0, 0, 0.5) }
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onPressed: root.takeFocus() }

        Column {
            id: column
            width: parent.width
            height: header.height + info.height + buttons.height

            // Only the top corners are rounded: a taller rounded strip, cut at the bottom.
            Item {
                id: header
                width: parent.width
                height: 56
                clip: true
                Rectangle { width: parent.width; height: parent.height + Theme.radiusLarge; radius: Theme.radiusLarge
                            color: root.headerTint }
                Row {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingLarge
                    anchors.rightMargin: Theme.spacingLarge
                    spacing: Theme.spacingSmall
                    Text { anchors.verticalCenter: parent.verticalCenter; text: FluentIconGlyph.warningGlyph
                           font.family: "Segoe Fluent Icons"; font.pixelSize: 24; color: root.iconColor }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - countdown.width - 2 * parent.spacing
                        text: qsTr("Operation Confirmation Required")
                        font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeTitle; font.weight: Theme.fontWeightDemiBold
                        color: Theme.text
                        elide: Text.ElideRight
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: qsTr("%n second(s) left", "", countdownTimer.remaining)
                        id: countdown
                        objectName: "countdown"
                        anchors.verticalCenter: parent.verticalCenter
                        text: countdownTimer.remaining + "s"
                        font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeLarge; font.bold: true
                        color: countdownTimer.remaining <= 10 ? Theme.error : Theme.textSecondary
                    }
                }
            }

            Item {
                id: info
                width: parent.width
                height: infoColumn.height + 2 * Theme.spacingLarge
                Column {
                    id: infoColumn
                    x: Theme.spacingLarge
                    y: Theme.spacingLarge
                    width: parent.width - 2 * Theme.spacingLarge
                    spacing: Theme.spacingMedium
                    readonly property string mono: Theme.fontFamilyMono !== "" ? Theme.fontFamilyMono : "Consolas"

                    Row {
                        spacing: Theme.spacingSmall
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Tool:"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeMedium
                               font.weight: Theme.fontWeightDemiBold; color: Theme.textSecondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "toolName"; text: root.toolName; font.family: infoColumn.mono
                               font.pixelSize: Theme.fontSizeMedium; color: Theme.text }
                    }
                    Row {
                        spacing: Theme.spacingSmall
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: qsTr("Device:"); font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeMedium
                               font.weight: Theme.fontWeightDemiBold; color: Theme.textSecondary }
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; objectName: "deviceText"; text: root.deviceId !== "" ? root.deviceId : "\u2014"
                               font.family: infoColumn.mono; font.pixelSize: Theme.fontSizeMedium; color: Theme.text }
                    }
                    Row {
                        spacing: Theme.spacingSmall
                        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Risk:"); font.family: Theme.fontFamily
                               font.pixelSize: Theme.fontSizeMedium; font.weight: Theme.fontWeightDemiBold; color: Theme.textSecondary }
                        Rectangle {
                            objectName: "riskBadge"
                            radius: Theme.radiusSmall
                            width: badgeText.implicitWidth + 12
                            height: badgeText.implicitHeight + 4
                            color: root.riskColor
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: badgeText; objectName: "riskText"; anchors.centerIn: parent; text: root.riskLevel.toUpperCase()
                                   font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSmall; font.bold: true
                                   color: Theme.textOn(root.riskColor) }
                        }
                    }
                    Rectangle {
                        objectName: "reasonsBox"
                        visible: root.reasons && root.reasons.length > 0
                        width: parent.width
                        height: visible ? reasonColumn.height + Theme.spacingMedium : 0
                        color: Theme.surfaceVariant
                        radius: Theme.radiusSmall
                        Column {
                            id: reasonColumn
                            x: Theme.spacingSmall; y: Theme.spacingSmall
                            width: parent.width - 2 * Theme.spacingSmall
                            spacing: 2
                            Repeater {
                                model: root.reasons || []
                                delegate: Text { required property var modelData; width: reasonColumn.width
                                                 Accessible.role: Accessible.StaticText; Accessible.name: text
                                                 text: "\u2022 " + modelData; wrapMode: Text.Wrap
                                                 font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSmall; color: Theme.textSecondary }
                            }
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "policyNote"
                        visible: root.policyChange
                        width: parent.width
                        text: qsTr("The agent asks to loosen its trust policy, so that more of its calls run without asking you. Below: the policy now in force and the one it asks for.")
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeMedium; font.weight: Theme.fontWeightDemiBold
                        color: Theme.text
                    }
                    Rectangle {
                        objectName: "argumentsBox"
                        width: parent.width
                        height: Math.min(root.policyChange ? 240 : 120, argsText.implicitHeight + 2 * Theme.spacingSmall)
                        color: Theme.surfaceVariant
                        radius: Theme.radiusSmall
                        clip: true
                        Flickable {
                            anchors.fill: parent
                            anchors.margins: Theme.spacingSmall
                            contentHeight: argsText.implicitHeight
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: argsText; objectName: "argumentsText"; width: parent.width
                                   text: JSON.stringify(root.toolArguments || {}, null, 2)
                                   wrapMode: Text.WrapAnywhere; font.family: infoColumn.mono
                                   font.pixelSize: Theme.fontSizeSmall; color: Theme.textSecondary }
                        }
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "agentNote"
                        width: parent.width
                        text: qsTr("The agent waits for your answer and cannot give it itself. Only you, here, or another client with full control can approve it. Rejecting, or letting the time run out, stops the call.")
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSmall; color: Theme.textSecondary
                    }
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        objectName: "queueText"
                        visible: root.queuedCount > 0
                        text: qsTr("%n more request(s) waiting", "", root.queuedCount)
                        font.family: Theme.fontFamily; font.pixelSize: Theme.fontSizeSmall; color: Theme.textSecondary
                    }
                }
            }

            Item {
                id: buttons
                width: parent.width
                height: 72
                clip: true
                Rectangle { y: -Theme.radiusLarge; width: parent.width; height: parent.height + Theme.radiusLarge
                            radius: Theme.radiusLarge; color: Theme.surfaceVariant }
                Row {
                    anchors.centerIn: parent
                    spacing: Theme.spacingLarge
                    TYButton { id: rejectButton; objectName: "rejectButton"; text: qsTr("Reject")
                               buttonType: TYButton.Type.Secondary
                               KeyNavigation.tab: approveButton; KeyNavigation.backtab: approveButton
                               Keys.onReturnPressed: clicked(); Keys.onEnterPressed: clicked()
                               onClicked: root.answer(false, "user_rejected") }
                    TYButton { id: approveButton; objectName: "approveButton"; text: qsTr("Approve")
                               buttonType: TYButton.Type.Primary
                               KeyNavigation.tab: rejectButton; KeyNavigation.backtab: rejectButton
                               Keys.onReturnPressed: clicked(); Keys.onEnterPressed: clicked()
                               onClicked: root.answer(true, "user_approved") }
                }
            }
        }

        // The risk-coloured edge, drawn over the header and button bar that would hide it.
        Rectangle {
            objectName: "riskEdge"
            anchors.fill: parent
            color: "transparent"
            radius: Theme.radiusLarge
            border.width: 2
            border.color: root.riskColor
        }
    }
}
