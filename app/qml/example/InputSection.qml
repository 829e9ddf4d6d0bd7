import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

// The text fields stand in a two-column grid with equal columns.
GallerySection {
    objectName: "inputSection"
    title: "文本输入 (Text Fields)"

    GridLayout {
        id: inputContent

        columns: 2
        rowSpacing: Theme.spacingLarge
        columnSpacing: Theme.spacingXLarge
        Layout.fillWidth: true

        TYTextField {
            placeholderText: "普通输入框"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }

        TYTextField {
            placeholderText: "带前缀图标"
            prefixIcon: FluentIconGlyph.searchGlyph
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }

        TYTextField {
            placeholderText: "带后缀图标"
            suffixIcon: FluentIconGlyph.settingsGlyph
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }

        TYTextField {
            placeholderText: "密码输入"
            echoMode: TextInput.Password
            prefixIcon: FluentIconGlyph.lockGlyph
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }

        TYTextField {
            objectName: "errorField"
            text: "错误状态"
            error: true
            errorText: "输入不合法"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }

        TYTextField {
            placeholderText: "禁用状态"
            enabled: false
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }
}
