import QtQuick
import QtQuick.Controls
import QtTest
import Tessaly 1.0

// The connection list with many clients connected to this device: only the rows in view are
// made, a new client is one more row, a row's close button kicks its client, and the host
// engine's state texts read in the interface's language.
TestCase {
    id: testCase

    name: "ConnectionList"
    width: 600
    height: 800
    visible: true
    when: windowShown

    Component {
        id: panelComponent

        ConnectionListPanel {
            width: 500
            hostManager: QtObject {
                property var clientModel: ListModel {}
                property var kicked: []
                function kickClient(id) { kicked.push(id) }
            }
        }
    }

    function rowsMade(panel) {
        let made = 0
        const list = findChild(panel, "incomingList")
        for (let i = 0; i < list.contentItem.children.length; ++i) {
            const child = list.contentItem.children[i]
            if (child.objectName && child.objectName.indexOf("incoming_") === 0) ++made
        }
        return made
    }

    function test_many_clients_make_only_the_rows_in_view() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const model = panel.hostManager.clientModel
        verify(findChild(panel, "noConnections").visible)
        for (let i = 0; i < 2000; ++i)
            model.append({ connectionId: "c" + i, username: i === 1 ? "ann" : "", deviceLabel: "Remote Device " + (i + 1),
                           clientState: "已连接" })
        compare(panel.total, 2000)
        verify(!findChild(panel, "noConnections").visible)
        const list = findChild(panel, "incomingList")
        tryVerify(function () { return rowsMade(panel) > 0 })
        verify(rowsMade(panel) < 30, "rows made: " + rowsMade(panel))  // in view and its small cache, of 2000
        verify(panel.height < 600)
        const first = findChild(list, "incoming_c0")
        compare(first.title, "Remote Device 1")
        compare(findChild(list, "incoming_c1").title, "ann")
        compare(first.subtitle, "Controlling this device · Connected")
        mouseClick(findChild(first, "closeButton"))
        compare(panel.hostManager.kicked, ["c0"])
        // The end of the list is reached by scrolling.
        list.positionViewAtEnd()
        tryVerify(function () { return findChild(list, "incoming_c1999") !== null })
        verify(rowsMade(panel) < 30)
        model.clear()
        compare(panel.total, 0)
        verify(findChild(panel, "noConnections").visible)
    }

    // A burst of clients whose rows go before the rows in view (ids in descending order) puts a
    // new row in view at each connect: the rows that leave it are taken for the new ones, so the
    // rows ever made stay few however long the burst, and each shows its own client.
    function test_a_burst_before_the_rows_in_view_reuses_the_rows() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const model = panel.hostManager.clientModel
        const list = findChild(panel, "incomingList")
        const seen = []
        for (let i = 300; i > 0; --i) {
            model.insert(0, { connectionId: "c" + i, username: "", deviceLabel: "Device " + i, clientState: "已连接" })
            list.forceLayout()
            for (let k = 0; k < list.contentItem.children.length; ++k) {
                const child = list.contentItem.children[k]
                if (child.objectName && child.objectName.indexOf("incoming_") === 0 && seen.indexOf(child) < 0)
                    seen.push(child)
            }
        }
        verify(seen.length < 30, "rows made: " + seen.length)
        compare(findChild(list, "incoming_c1").title, "Device 1")
        compare(findChild(list, "incoming_c2").title, "Device 2")
        compare(list.itemAtIndex(0).title, "Device 1")
    }

    // The engine's fixed Chinese states are translated; other texts are shown as they came,
    // as plain text.
    function test_engine_states_read_in_the_interface_language_data() {
        return [
            { tag: "connected", state: "已连接", shown: "Connected" },
            { tag: "authenticating", state: "认证中...", shown: "Authenticating..." },
            { tag: "disconnected", state: "已断开", shown: "Disconnected" },
            { tag: "unknown", state: "<b>正在重连</b>", shown: "<b>正在重连</b>" },
        ]
    }

    function test_engine_states_read_in_the_interface_language(data) {
        const panel = createTemporaryObject(panelComponent, testCase)
        panel.hostManager.clientModel.append({ connectionId: "c0", username: "", deviceLabel: "Remote Device 1",
                                               clientState: data.state })
        const list = findChild(panel, "incomingList")
        tryVerify(function () { return findChild(list, "incoming_c0") !== null })
        const row = findChild(list, "incoming_c0")
        compare(row.subtitle, "Controlling this device · " + data.shown)
        const label = findChild(row, "subtitleText")
        compare(label.textFormat, Text.PlainText)
        compare(label.text, row.subtitle)
    }
}
