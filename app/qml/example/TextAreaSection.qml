import QtQuick
import Tessaly 1.0
import QtQuick.Layouts

GallerySection {
    objectName: "textAreaSection"
    title: "TextArea 多行文本输入框"

    Repeater {
        model: [
            { caption: "基础多行输入:", height: 120, hint: "请输入多行文本...", text: "", error: false, enabled: true },
            { caption: "错误状态:", height: 100, hint: "这里有错误...", text: "输入内容不符合要求", error: true, enabled: true },
            { caption: "禁用状态:", height: 80, hint: "", text: "这是只读的文本内容", error: false, enabled: false }
        ]

        delegate: Column {
            id: block

            required property var modelData
            required property int index

            spacing: Theme.spacingSmall
            Layout.fillWidth: true

            GalleryText {
                text: block.modelData.caption
            }

            TYTextArea {
                objectName: "textArea" + (block.index + 1)
                width: block.width
                height: block.modelData.height
                placeholderText: block.modelData.hint
                text: block.modelData.text
                hasError: block.modelData.error
                enabled: block.modelData.enabled
            }
        }
    }
}
