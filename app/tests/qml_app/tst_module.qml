import QtQuick
import QtTest


TestCase {
    name: "Module"

    function test_main_window_is_in_the_module() {
        var component = Qt.createComponent("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
    }
}
