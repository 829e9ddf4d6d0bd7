pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts

// A date field with a calendar below it. In date mode a click on a day chooses it; with showTime
// an hour and a minute box follow and "确定" confirms. dateChanged marks a confirmed choice.
Item {
    id: root

    property date selectedDate: new Date()
    property bool showTime: false
    property string format: showTime ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd"

    // The month the calendar shows: it follows selectedDate until an arrow is used.
    // An invalid date (a NaN time) shows the current month instead of a calendar of nothing.
    readonly property bool _validDate: !isNaN(selectedDate.getTime())
    property int currentMonth: _validDate ? selectedDate.getMonth() : new Date().getMonth()
    property int currentYear: _validDate ? selectedDate.getFullYear() : new Date().getFullYear()
    readonly property var calendarModel: buildMonth(currentYear, currentMonth, selectedDate, new Date())
    readonly property bool opened: popup.opened

    signal dateChanged(date newDate)

    // The 42 cells (six weeks from Sunday) of month `m` (0 to 11) of year `y`.
    function buildMonth(y, m, selected, today) {
        var first = new Date(y, m, 1)
        var w = first.getDay()
        var previousDays = new Date(y, m, 0).getDate()
        var days = new Date(y, m + 1, 0).getDate()
        var cells = new Array()
        for (var i = previousDays - w + 1; i <= previousDays; ++i)
            cells.push({ day: i, month: -1, year: -1, isCurrentMonth: false, isToday: false, isSelected: false })
        var hasSelected = selected instanceof Date && !isNaN(selected.getTime())
        for (var d = 1; d <= days; ++d) {
            cells.push({
                day: d, month: m, year: y, isCurrentMonth: true,
                isToday: d === today.getDate() && m === today.getMonth() && y === today.getFullYear(),
                isSelected: hasSelected && d === selected.getDate() && m === selected.getMonth()
                            && y === selected.getFullYear()
            })
        }
        for (var t = 1; cells.length < 42; ++t)
            cells.push({ day: t, month: -1, year: -1, isCurrentMonth: false, isToday: false, isSelected: false })
        return cells
    }

    // Moves the displayed month by `delta` (-1 or 1); from then on it no longer follows
    // selectedDate.
    function moveMonth(delta) {
        var target = new Date(currentYear, currentMonth + delta, 1)
        var y = target.getFullYear()
        var m = target.getMonth()
        currentMonth = m
        currentYear = y
    }

    function handleDayClick(y, m, d, withTime) {
        var chosen = new Date(y, m, d, 0, 0, 0, 0)
        selectedDate = chosen
        if (!withTime) {
            dateChanged(chosen)
            popup.close()
        }
    }

    function _setTimePart(hours, minutes) {
        var copy = new Date(selectedDate.getTime())
        if (hours >= 0)
            copy.setHours(hours)
        if (minutes >= 0)
            copy.setMinutes(minutes)
        if (copy.getTime() !== selectedDate.getTime())
            selectedDate = copy
    }

    function open() {
        popup.open()
    }

    // The day the keyboard is on in the open calendar: the arrows move it by a day or a week,
    // PageUp and PageDown by a month (the shown month follows it), Space and Return choose it.
    property date keyboardDay: new Date(NaN)
    // The ring on that day shows once a key has moved it, not for a calendar opened by pointer.
    property bool _keyboardMoved: false

    function _moveKeyboardDay(days, months) {
        var from = isNaN(keyboardDay.getTime()) ? (_validDate ? selectedDate : new Date()) : keyboardDay
        var next = new Date(from.getFullYear(), from.getMonth() + months, 1)
        var lastDay = new Date(next.getFullYear(), next.getMonth() + 1, 0).getDate()
        next.setDate(Math.min(from.getDate(), lastDay))
        next.setDate(next.getDate() + days)
        keyboardDay = next
        _keyboardMoved = true
        currentYear = next.getFullYear()
        currentMonth = next.getMonth()
    }

    function _isKeyboardDay(cell) {
        return !isNaN(keyboardDay.getTime()) && cell.isCurrentMonth && cell.day === keyboardDay.getDate()
               && cell.month === keyboardDay.getMonth() && cell.year === keyboardDay.getFullYear()
    }

    // "00", "01", ... up to count - 1.
    function _twoDigits(count) {
        var list = new Array()
        for (var i = 0; i < count; ++i)
            list.push(String(i).padStart(2, "0"))
        return list
    }

    implicitWidth: 280
    implicitHeight: Theme.buttonHeightMedium

    Rectangle {
        id: field

        objectName: "field"
        anchors.fill: parent
        radius: Theme.radiusMedium
        color: fieldArea.containsMouse ? Theme.surfaceHover : Theme.surface
        border.width: fieldFocus.activeFocus ? Theme.borderWidthMedium : Theme.borderWidthThin
        border.color: popup.visible || fieldFocus.activeFocus ? Theme.primary : Theme.controlEdge

        Behavior on color {
            ColorAnimation {
                duration: Theme.animationDurationFast
            }
        }

        // Takes the focus by Tab; Space, Return and Down open the calendar. There is no typing.
        Item {
            id: fieldFocus

            objectName: "fieldFocus"
            anchors.fill: parent
            activeFocusOnTab: true
            Accessible.role: Accessible.ComboBox
            Accessible.name: Qt.formatDateTime(root.selectedDate, root.format)
            Keys.onPressed: function(event) {
                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                        || event.key === Qt.Key_Enter || event.key === Qt.Key_Down) {
                    popup.open()
                    event.accepted = true
                }
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingMedium
            anchors.rightMargin: Theme.spacingMedium
            spacing: Theme.spacingSmall

            Text {
                textFormat: Text.PlainText
                text: FluentIconGlyph.calendarGlyph
                color: Theme.primary
                font.family: Theme.iconFontFamily
                font.pixelSize: Theme.fontSizeMedium
            }

            Text {
                objectName: "fieldText"
                textFormat: Text.PlainText
                text: Qt.formatDateTime(root.selectedDate, root.format)
                color: Theme.text
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSizeMedium
                Layout.fillWidth: true
            }

            Text {
                objectName: "chevron"
                textFormat: Text.PlainText
                text: FluentIconGlyph.chevronDownGlyph
                color: Theme.textMuted
                font.family: Theme.iconFontFamily
                font.pixelSize: 12
                rotation: popup.visible ? 180 : 0

                Behavior on rotation {
                    NumberAnimation {
                        duration: Theme.animationDurationFast
                        easing.type: Easing.OutCubic
                    }
                }
            }
        }

        MouseArea {
            id: fieldArea

            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: popup.open()
        }
    }

    Controls.Popup {
        id: popup

        objectName: "calendar"
        x: 0
        y: root.height + Theme.spacingSmall
        width: 320
        // 350 (date) or 400 (date and time) high, taller where the content needs it: six weeks of
        // 36-px days with their gaps, and the time and button rows, do not fit those heights.
        height: Math.max(root.showTime ? 400 : 350, implicitContentHeight + topPadding + bottomPadding)
        modal: true
        dim: false
        // Escape closes only a popup that has the focus.
        focus: true
        padding: Theme.spacingMedium
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside

        background: Rectangle {
            id: popupBackground

            color: Theme.surface
            border.width: Theme.borderWidthThin
            border.color: Theme.border
            radius: Theme.radiusMedium

            TYShadow {
                target: popupBackground
                shadowSize: 12
                shadowColor: Qt.rgba(0, 0, 0, 0.3)
            }
        }

        onAboutToShow: {
            var start = root._validDate ? root.selectedDate : new Date()
            root.keyboardDay = new Date(start.getFullYear(), start.getMonth(), start.getDate())
            root._keyboardMoved = false
        }

        contentItem: ColumnLayout {
            spacing: Theme.spacingMedium
            focus: true

            Keys.onPressed: function(event) {
                switch (event.key) {
                case Qt.Key_Left: root._moveKeyboardDay(-1, 0); break
                case Qt.Key_Right: root._moveKeyboardDay(1, 0); break
                case Qt.Key_Up: root._moveKeyboardDay(-7, 0); break
                case Qt.Key_Down: root._moveKeyboardDay(7, 0); break
                case Qt.Key_PageUp: root._moveKeyboardDay(0, -1); break
                case Qt.Key_PageDown: root._moveKeyboardDay(0, 1); break
                case Qt.Key_Space:
                case Qt.Key_Return:
                case Qt.Key_Enter:
                    if (isNaN(root.keyboardDay.getTime()))
                        return
                    root.handleDayClick(root.keyboardDay.getFullYear(), root.keyboardDay.getMonth(),
                                        root.keyboardDay.getDate(), root.showTime)
                    break
                default:
                    return
                }
                event.accepted = true
            }

            RowLayout {
                Layout.fillWidth: true

                TYIconButton {
                    objectName: "previousMonth"
                    buttonSize: TYIconButton.Size.Small
                    buttonStyle: TYIconButton.Style.Subtle
                    iconSource: FluentIconGlyph.chevronLeftGlyph
                    onClicked: root.moveMonth(-1)
                }

                Text {
                    objectName: "monthTitle"
                    textFormat: Text.PlainText
                    text: root.currentYear + " 年 " + (root.currentMonth + 1) + " 月"
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeMedium
                    font.weight: Theme.fontWeightDemiBold
                    Layout.fillWidth: true
                }

                TYIconButton {
                    objectName: "nextMonth"
                    buttonSize: TYIconButton.Size.Small
                    buttonStyle: TYIconButton.Style.Subtle
                    iconSource: FluentIconGlyph.chevronRightGlyph
                    onClicked: root.moveMonth(1)
                }
            }

            TYDivider {}

            GridLayout {
                columns: 7
                rowSpacing: Theme.spacingSmall
                columnSpacing: Theme.spacingSmall
                Layout.alignment: Qt.AlignHCenter

                Repeater {
                    model: ["日", "一", "二", "三", "四", "五", "六"]

                    delegate: Text {
                        required property string modelData

                        textFormat: Text.PlainText
                        text: modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSizeSmall
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 24
                    }
                }

                Repeater {
                    model: root.calendarModel

                    delegate: Rectangle {
                        id: cell

                        required property var modelData
                        readonly property bool hovered: cellArea.containsMouse
                        // A selected day shows selected, also today; today alone keeps a tint
                        // and a ring.
                        readonly property color fill: modelData.isSelected ? Theme.primary
                                                    : modelData.isToday ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                                                    : hovered ? Theme.surfaceHover : "transparent"

                        objectName: "dayCell"
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.isCurrentMonth ? modelData.year + "-" + (modelData.month + 1) + "-" + modelData.day : ""
                        Accessible.selected: modelData.isSelected
                        Accessible.ignored: !modelData.isCurrentMonth
                        radius: Theme.radiusSmall
                        color: fill
                        border.width: modelData.isToday && !modelData.isSelected ? Theme.borderWidthThin : 0
                        border.color: Theme.primary
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36

                        Behavior on color {
                            ColorAnimation {
                                duration: Theme.animationDurationFast
                            }
                        }

                        Text {
                            objectName: "dayText"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: cell.modelData.day
                            color: !cell.modelData.isCurrentMonth ? Theme.disabledText
                                 : cell.modelData.isSelected ? Theme.textOn(Theme.primary)
                                 : cell.modelData.isToday ? Theme.accentTextOn(Theme.over(Theme.primary, 0.1, Theme.surface))
                                 : Theme.text
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSizeSmall
                        }

                        // The kit's keyboard focus mark on the day the keyboard is on.
                        Rectangle {
                            objectName: "focusRing"
                            anchors.fill: parent
                            anchors.margins: -3
                            radius: Theme.radiusSmall + 3
                            color: "transparent"
                            border.width: Theme.borderWidthMedium
                            border.color: Theme.borderFocus
                            visible: root._keyboardMoved && popup.contentItem.activeFocus && root._isKeyboardDay(cell.modelData)
                        }

                        MouseArea {
                            id: cellArea

                            anchors.fill: parent
                            enabled: cell.modelData.isCurrentMonth
                            hoverEnabled: enabled
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: root.handleDayClick(cell.modelData.year, cell.modelData.month,
                                                           cell.modelData.day, root.showTime)
                        }
                    }
                }
            }

            RowLayout {
                objectName: "timeRow"
                visible: root.showTime
                spacing: Theme.spacingSmall
                Layout.alignment: Qt.AlignHCenter

                Text {
                    textFormat: Text.PlainText
                    text: "时间:"
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeSmall
                }

                TYComboBox {
                    id: hourBox

                    objectName: "hourBox"
                    Layout.preferredWidth: 60
                    implicitWidth: 60
                    // Narrow: the chevron keeps to the right end, the two digits beside it.
                    leftPadding: 6
                    rightPadding: 12
                    spacing: 0
                    // The kit's own rows, which read in every theme and mark the current hour.
                    model: root._twoDigits(24)
                    displayText: String(currentIndex).padStart(2, "0")
                    currentIndex: root.selectedDate.getHours()
                    onCurrentIndexChanged: root._setTimePart(currentIndex, -1)
                }

                Text {
                    textFormat: Text.PlainText
                    text: ":"
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSizeMedium
                }

                TYComboBox {
                    id: minuteBox

                    objectName: "minuteBox"
                    Layout.preferredWidth: 60
                    implicitWidth: 60
                    // Narrow: the chevron keeps to the right end, the two digits beside it.
                    leftPadding: 6
                    rightPadding: 12
                    spacing: 0
                    // The kit's own rows, which read in every theme and mark the current minute.
                    model: root._twoDigits(60)
                    displayText: String(currentIndex).padStart(2, "0")
                    currentIndex: root.selectedDate.getMinutes()
                    onCurrentIndexChanged: root._setTimePart(-1, currentIndex)
                }
            }

            Item {
                Layout.fillHeight: true
            }

            RowLayout {
                objectName: "buttonRow"
                visible: root.showTime
                spacing: Theme.spacingSmall
                Layout.alignment: Qt.AlignRight

                TYButton {
                    objectName: "cancelButton"
                    text: "取消"
                    buttonType: TYButton.Type.Secondary
                    onClicked: popup.close()
                }

                TYButton {
                    objectName: "confirmButton"
                    text: "确定"
                    buttonType: TYButton.Type.Primary
                    onClicked: {
                        root.dateChanged(root.selectedDate)
                        popup.close()
                    }
                }
            }
        }
    }
}
