import QtQuick
import QtTest


TestCase {
    name: "Module"

    readonly property string root: "qrc:/qt/qml/Tessaly/"

    function test_main_window_is_in_the_module() {
        var component = Qt.createComponent("qrc:/qt/qml/Tessaly/qml/views/MainWindow.qml")
        compare(component.status, Component.Ready, component.errorString())
    }

    function test_module_files() {
        var folders = {
            "views": ["MainEntry", "MainWindow", "RemoteWindow", "Example"],
            "pages": ["RemoteControlPage", "SettingsPage", "AboutPage", "DeviceListPage", "McpConfigPopup"],
            "component": ["Theme", "FluentIconGlyph", "TYButton", "TYTextField", "TYCheckBox", "TYRadioButton",
                          "TYSwitch", "TYSlider", "TYProgressBar", "TYComboBox", "TYCard", "TYToast", "TYDialog",
                          "TYMessageBox", "TYDivider", "TYBadge", "TYChip", "TYToolTip", "TYSpinner", "TYAvatar",
                          "TYMenu", "TYMenuItem", "TYMenuSeparator", "TYShadow", "TYTabBar", "TYTabButton",
                          "TYIconButton", "TYDrawer", "TYScrollBar", "TYListView", "TYListItem", "TYBreadcrumb",
                          "TYEmptyState", "TYSeparator", "TYTable", "TYAccordion", "TYContextMenu", "TYStatusBar",
                          "TYToggleButtonGroup", "TYRating", "TYPagination", "TYDateTimePicker", "TYTextArea",
                          "TYSearchBox", "TYNavigationView", "TYAnnouncementBar", "TYText", "TYLabel"],
            "tessalycomponent": ["RemoteDesktopView", "RemoteTab", "RemoteTabBar", "FloatingToolButton",
                                 "TrustConfirmationDialog", "ConnectionListPanel", "RemoteDeviceSelector",
                                 "VideoStatsOverlay", "LoginDialog", "SettingRow"]
        }
        var missing = []
        var count = 0
        for (var folder in folders) {
            for (var i = 0; i < folders[folder].length; ++i) {
                ++count
                var path = "qml/" + folder + "/" + folders[folder][i] + ".qml"
                var component = Qt.createComponent(root + path)
                if (component.status !== Component.Ready)
                    missing.push(path + ": " + component.errorString())
            }
        }
        compare(count, 67)
        compare(missing, [])
    }

    // The kit's folder has a qmldir of its own that names the singletons.
    function test_kit_folder_imported_by_path() {
        // A file importing the folder by path sees the singletons, and the folder's other types.
        var object = Qt.createQmlObject('import QtQuick; import "qrc:/qt/qml/Tessaly/qml/component"; '
                                        + 'Item { property color ink: Theme.text; property string glyph: '
                                        + 'FluentIconGlyph.cancelGlyph; property Item button: TYButton {} }',
                                        this, "byPath")
        verify(object.ink.a > 0)
        verify(object.glyph !== "")
        verify(object.button !== null)
        object.destroy()
    }

    FontLoader {
        id: moduleFont

        source: "qrc:/qt/qml/Tessaly/res/font/SegoeFluentIcons.ttf"
    }

    function test_icon_font_in_the_module() {
        tryCompare(moduleFont, "status", FontLoader.Ready)
        compare(moduleFont.name, "Segoe Fluent Icons")
    }
}
