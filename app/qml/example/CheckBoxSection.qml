import QtQuick
import Tessaly 1.0

GallerySection {
    objectName: "checkboxSection"
    title: "复选框 (CheckBoxes)"
    contentSpacing: Theme.spacingMedium

    TYCheckBox {
        text: "默认复选框"
    }

    TYCheckBox {
        text: "已选中"
        checked: true
    }

    TYCheckBox {
        objectName: "partialCheck"
        text: "部分选中"
        checkState: Qt.PartiallyChecked
    }

    TYCheckBox {
        text: "禁用状态"
        enabled: false
    }

    TYCheckBox {
        objectName: "disabledChecked"
        text: "禁用且选中"
        checked: true
        enabled: false
    }
}
