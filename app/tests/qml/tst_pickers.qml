import QtQuick
import QtTest
import Tessaly 1.0

TestCase {
    id: testCase

    name: "RatingPaginationDatePicker"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component { id: ratingComponent; TYRating {} }
    Component { id: paginationComponent; TYPagination {} }
    Component { id: pickerComponent; TYDateTimePicker {} }
    Component { id: spyComponent; SignalSpy {} }

    function findAll(item, name, out) {
        out = out || []
        for (var i = 0; i < item.children.length; ++i) {
            var c = item.children[i]
            if (c.objectName === name && c.visible)
                out.push(c)
            findAll(c, name, out)
        }
        return out
    }

    function spy(target, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: target, signalName: signalName })
    }

    // ---- rating

    function test_rating_fill_data() {
        return [
            { tag: "0", value: 0, fills: [0, 0, 0, 0, 0] },
            { tag: "3.5", value: 3.5, fills: [1, 1, 1, 0.5, 0] },
            { tag: "3.2", value: 3.2, fills: [1, 1, 1, 0.2, 0] },
            { tag: "above count", value: 8, fills: [1, 1, 1, 1, 1] },
            { tag: "negative", value: -2, fills: [0, 0, 0, 0, 0] },
            { tag: "exactly 2", value: 2, fills: [1, 1, 0, 0, 0] }
        ]
    }

    function test_rating_fill(data) {
        var rating = createTemporaryObject(ratingComponent, testCase)
        for (var i = 0; i < 5; ++i)
            fuzzyCompare(rating.starFill(i, data.value), data.fills[i], 1e-9)
        rating.value = data.value
        var stars = findAll(rating, "filledStar")
        compare(stars.length, 5)
        for (var j = 0; j < 5; ++j)
            tryVerify(function() { return Math.abs(stars[j].opacity - data.fills[j]) < 1e-6 }, 1000)
    }

    function test_rating_sizes_data() {
        return [
            { tag: "Small", size: TYRating.Size.Small, side: 20 },
            { tag: "Medium", size: TYRating.Size.Medium, side: 24 },
            { tag: "Large", size: TYRating.Size.Large, side: 32 },
            { tag: "other", size: 5, side: 24 }
        ]
    }

    function test_rating_sizes(data) {
        var rating = createTemporaryObject(ratingComponent, testCase, { ratingSize: data.size })
        compare(rating.getStarSize(), data.side)
        compare(rating.implicitHeight, data.side)
        compare(rating.implicitWidth, 5 * data.side + 4 * 8)
        rating.count = 0
        compare(rating.implicitWidth, 0)
        compare(findAll(rating, "star").length, 0)
    }

    function test_rating_click_and_read_only() {
        var rating = createTemporaryObject(ratingComponent, testCase, { value: 3.5 })
        var changes = spy(rating, "ratingChanged")
        rating.value = 1
        compare(changes.count, 0, "a write from outside emits nothing")
        var stars = findAll(rating, "star")
        mouseClick(stars[2], 12, 12)
        compare(rating.value, 3)
        compare(changes.count, 1)
        compare(changes.signalArguments[0][0], 3)
        mouseClick(stars[2], 12, 12)
        compare(changes.count, 2, "the same star again reports again")

        // Half stars: a press and a move left of the middle, released outside the star.
        mousePress(stars[3], 20, 12)
        mouseMove(stars[3], 4, 12)
        compare(rating.value, 3.5)
        mouseMove(stars[3], -30, 12)
        compare(rating.value, 3.5, "the value stays within the pressed star")
        mouseRelease(stars[3], -30, 12)
        compare(rating.value, 3.5)
        compare(changes.count, 2)

        mouseMove(stars[0], 10, 10)
        mouseMove(stars[0], 12, 12)
        tryVerify(function() { return findChild(stars[0], "halo").visible })
        rating.readOnly = true
        compare(findAll(rating, "halo").length, 0)
        mouseClick(stars[0], 12, 12)
        compare(rating.value, 3.5)
        compare(changes.count, 2)
    }

    function test_rating_keyboard() {
        var rating = createTemporaryObject(ratingComponent, testCase, { value: 2.5 })
        var changes = spy(rating, "ratingChanged")
        rating.forceActiveFocus()
        keyClick(Qt.Key_Right)
        compare(rating.value, 3)
        keyClick(Qt.Key_Left)
        compare(rating.value, 2)
        compare(changes.count, 2)
        verify(findChild(rating, "focusRing").visible)
    }

    // ---- pagination

    function test_page_numbers_data() {
        return [
            { tag: "none", n: 0, c: 1, entries: [] },
            { tag: "one", n: 1, c: 1, entries: [1] },
            { tag: "seven", n: 7, c: 4, entries: [1, 2, 3, 4, 5, 6, 7] },
            { tag: "8 at 1", n: 8, c: 1, entries: [1, 2, "...", 8] },
            { tag: "10 at 1", n: 10, c: 1, entries: [1, 2, "...", 10] },
            { tag: "10 at 2", n: 10, c: 2, entries: [1, 2, 3, "...", 10] },
            { tag: "10 at 3", n: 10, c: 3, entries: [1, 2, 3, 4, "...", 10] },
            { tag: "10 at 4", n: 10, c: 4, entries: [1, "...", 3, 4, 5, "...", 10] },
            { tag: "10 at 5", n: 10, c: 5, entries: [1, "...", 4, 5, 6, "...", 10] },
            { tag: "10 at 7", n: 10, c: 7, entries: [1, "...", 6, 7, 8, "...", 10] },
            { tag: "10 at 8", n: 10, c: 8, entries: [1, "...", 7, 8, 9, 10] },
            { tag: "10 at 9", n: 10, c: 9, entries: [1, "...", 8, 9, 10] },
            { tag: "10 at 10", n: 10, c: 10, entries: [1, "...", 9, 10] },
            { tag: "current past the end", n: 10, c: 14, entries: [1, "...", 10] }
        ]
    }

    function test_page_numbers(data) {
        var pagination = createTemporaryObject(paginationComponent, testCase)
        compare(pagination.pageNumbersFor(data.c, data.n), data.entries)
    }

    function test_pagination_totals_data() {
        return [
            { tag: "empty", total: 0, size: 10, current: 1, pages: 0, total_label: false, range: "" },
            { tag: "500 by 20 at 5", total: 500, size: 20, current: 5, pages: 25, total_label: "共 500 项", range: "81-100" },
            { tag: "last of 95", total: 95, size: 10, current: 10, pages: 10, total_label: "共 95 项", range: "91-95" },
            { tag: "page size 0", total: 50, size: 0, current: 1, pages: 0, total_label: "共 50 项", range: "1-0" },
            { tag: "one page", total: 3, size: 10, current: 1, pages: 1, total_label: "共 3 项", range: "1-3" }
        ]
    }

    function test_pagination_totals(data) {
        var p = createTemporaryObject(paginationComponent, testCase,
                                      { total: data.total, pageSize: data.size, current: data.current })
        compare(p.totalPages, data.pages)
        var totalLabel = findChild(p, "totalLabel")
        compare(totalLabel.visible, data.total_label !== false)
        if (data.total_label)
            compare(totalLabel.text, data.total_label)
        if (data.range !== "")
            compare(findChild(p, "rangeLabel").text, data.range)
        compare(findChild(p, "previousButton").enabled, data.current > 1)
        compare(findChild(p, "nextButton").enabled, data.current < data.pages)
        verify(findChild(p, "sizeChanger").visible)
    }

    function test_pagination_moves() {
        var p = createTemporaryObject(paginationComponent, testCase, { total: 100, x: 10, y: 10 })
        var moves = spy(p, "pageChanged")
        waitForRendering(p)
        var entries = findAll(p, "pageEntry")
        compare(entries.length, 4) // 1, 2, ..., 10
        compare(entries[0].color, Theme.primary)
        // The marker and the current page take no clicks.
        mouseClick(entries[2])
        mouseClick(entries[0])
        compare(moves.count, 0)
        mouseClick(entries[3])
        compare(p.current, 10)
        compare(moves.count, 1)
        compare(moves.signalArguments[0][0], 10)
        mouseClick(findChild(p, "nextButton"))
        compare(p.current, 10, "the next button at the last page does nothing")
        mouseClick(findChild(p, "previousButton"))
        compare(p.current, 9)
        compare(moves.signalArguments[1][0], 9)
        p.current = 3
        compare(moves.count, 2, "a write from outside emits nothing")

        // Past the end, set from outside: kept, nothing highlighted, next disabled.
        p.current = 14
        waitForRendering(p)
        var highlighted = findAll(p, "pageEntry").filter(function(e) { return e.isCurrent })
        compare(highlighted.length, 0)
        verify(!findChild(p, "nextButton").enabled)
    }

    function test_pagination_size_chooser() {
        var p = createTemporaryObject(paginationComponent, testCase, { total: 500, current: 3 })
        var moves = spy(p, "pageChanged")
        var box = findChild(p, "sizeBox")
        compare(box.currentIndex, 0)
        box.forceActiveFocus()
        keyClick(Qt.Key_Down)   // 20
        keyClick(Qt.Key_Down)   // 50
        compare(p.pageSize, 50)
        compare(p.current, 1)
        compare(box.currentIndex, 2)
        compare(moves.count, 0)

        p.pageSize = 15
        compare(box.currentIndex, -1, "a size outside the options selects nothing")
        p.current = 4
        keyClick(Qt.Key_Down)
        compare(p.pageSize, 10)
        compare(p.current, 1)
        p.showSizeChanger = false
        verify(!findChild(p, "sizeChanger").visible)
    }

    // ---- date and time picker

    function test_month_cells_data() {
        return [
            { tag: "February 2026", y: 2026, m: 1, lead: [], days: 28, trail: 14 },
            { tag: "March 2025", y: 2025, m: 2, lead: [23, 24, 25, 26, 27, 28], days: 31, trail: 5 },
            { tag: "January 2025", y: 2025, m: 0, lead: [29, 30, 31], days: 31, trail: 8 },
            { tag: "February 2024 (leap)", y: 2024, m: 1, lead: [28, 29, 30, 31], days: 29, trail: 9 },
            { tag: "August 2026", y: 2026, m: 7, lead: [26, 27, 28, 29, 30, 31], days: 31, trail: 5 }
        ]
    }

    function test_month_cells(data) {
        var picker = createTemporaryObject(pickerComponent, testCase)
        var selected = new Date(data.y, data.m, 15, 9, 30)
        var cells = picker.buildMonth(data.y, data.m, selected, new Date(data.y, data.m, 3))
        compare(cells.length, 42)
        var lead = cells.slice(0, data.lead.length)
        compare(lead.map(function(c) { return c.day }), data.lead)
        verify(lead.every(function(c) { return !c.isCurrentMonth && !c.isToday && !c.isSelected }))
        var month = cells.slice(data.lead.length, data.lead.length + data.days)
        for (var d = 0; d < data.days; ++d) {
            compare(month[d].day, d + 1)
            verify(month[d].isCurrentMonth)
            compare(month[d].month, data.m)
            compare(month[d].year, data.y)
            compare(month[d].isSelected, d + 1 === 15)
            compare(month[d].isToday, d + 1 === 3)
        }
        var trail = cells.slice(data.lead.length + data.days)
        compare(trail.length, data.trail)
        for (var t = 0; t < trail.length; ++t) {
            compare(trail[t].day, t + 1)
            verify(!trail[t].isCurrentMonth && !trail[t].isSelected)
        }
    }

    function dayCell(picker, day) {
        return findAll(picker, "dayCell").filter(function(c) {
            return c.modelData.isCurrentMonth && c.modelData.day === day
        })[0]
    }

    function test_picker_date_mode() {
        var picker = createTemporaryObject(pickerComponent, testCase,
                                           { x: 20, y: 20, selectedDate: new Date(2025, 2, 10, 8, 45) })
        var changes = spy(picker, "dateChanged")
        compare(findChild(picker, "fieldText").text, "2025-03-10")
        mouseClick(findChild(picker, "field"))
        tryVerify(function() { return picker.opened })
        var calendar = findChild(picker, "calendar")
        // At least 350 high, and tall enough for six weeks of days.
        verify(calendar.height >= 350)
        verify(calendar.height >= calendar.implicitContentHeight + calendar.topPadding + calendar.bottomPadding)
        compare(findChild(calendar.contentItem, "monthTitle").text, "2025 年 3 月")
        // Neighbouring months ignore clicks.
        var other = findAll(calendar.contentItem, "dayCell")[0]
        verify(!other.modelData.isCurrentMonth)
        compare(findChild(other, "dayText").color, Theme.disabledText)
        mouseClick(other)
        compare(changes.count, 0)

        mouseClick(dayCell(calendar.contentItem, 15))
        compare(changes.count, 1)
        var chosen = changes.signalArguments[0][0]
        compare(chosen.getDate(), 15)
        compare(chosen.getHours(), 0)
        compare(chosen.getMinutes(), 0)
        tryVerify(function() { return !picker.opened })
        compare(findChild(picker, "fieldText").text, "2025-03-15")
    }

    function test_picker_month_arrows_and_following() {
        var picker = createTemporaryObject(pickerComponent, testCase,
                                           { x: 20, y: 20, selectedDate: new Date(2025, 0, 20) })
        picker.open()
        tryVerify(function() { return picker.opened })
        var calendar = findChild(picker, "calendar").contentItem
        var title = findChild(calendar, "monthTitle")
        picker.selectedDate = new Date(2025, 11, 2)
        compare(title.text, "2025 年 12 月", "before an arrow the month follows the date")
        mouseClick(findChild(calendar, "nextMonth"))
        compare(title.text, "2026 年 1 月")
        mouseClick(findChild(calendar, "previousMonth"))
        mouseClick(findChild(calendar, "previousMonth"))
        compare(title.text, "2025 年 11 月")
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !picker.opened })
        picker.selectedDate = new Date(2024, 4, 4)
        compare(findChild(picker, "fieldText").text, "2024-05-04")
        picker.open()
        tryVerify(function() { return picker.opened })
        compare(title.text, "2025 年 11 月", "after an arrow the month stays")

        var jan = createTemporaryObject(pickerComponent, testCase, { selectedDate: new Date(2025, 0, 5) })
        jan.moveMonth(-1)
        compare(jan.currentYear, 2024)
        compare(jan.currentMonth, 11)
    }

    function test_picker_time_mode() {
        var picker = createTemporaryObject(pickerComponent, testCase,
                                           { x: 20, y: 20, showTime: true,
                                             selectedDate: new Date(2025, 2, 10, 8, 45, 17, 250) })
        var changes = spy(picker, "dateChanged")
        compare(findChild(picker, "fieldText").text, "2025-03-10 08:45")
        picker.open()
        tryVerify(function() { return picker.opened })
        var calendar = findChild(picker, "calendar")
        verify(calendar.height >= 400)
        var content = calendar.contentItem
        var confirm = findChild(content, "confirmButton")
        verify(confirm.mapToItem(content, 0, confirm.height).y <= content.height + 0.5, "the buttons fit in the calendar")
        var timeHeight = calendar.height
        var hours = findChild(content, "hourBox")
        var minutes = findChild(content, "minuteBox")
        compare(hours.currentIndex, 8)
        compare(minutes.currentIndex, 45)
        compare(hours.displayText, "08")

        // The hour alone keeps seconds and milliseconds.
        hours.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(picker.selectedDate.getHours(), 9)
        compare(picker.selectedDate.getSeconds(), 17)
        compare(picker.selectedDate.getMilliseconds(), 250)

        mouseClick(dayCell(content, 15))
        verify(picker.opened, "a day click keeps the calendar open")
        compare(changes.count, 0)
        compare(hours.displayText, "00")
        compare(minutes.displayText, "00")
        picker.selectedDate = new Date(2025, 2, 15, 14, 30)
        compare(hours.currentIndex, 14)
        mouseClick(findChild(content, "confirmButton"))
        compare(changes.count, 1)
        compare(changes.signalArguments[0][0].getHours(), 14)
        compare(changes.signalArguments[0][0].getMinutes(), 30)
        tryVerify(function() { return !picker.opened })
        compare(findChild(picker, "fieldText").text, "2025-03-15 14:30")

        picker.open()
        tryVerify(function() { return picker.opened })
        mouseClick(findChild(content, "cancelButton"))
        tryVerify(function() { return !picker.opened })
        compare(changes.count, 1)

        picker.showTime = false
        compare(findChild(picker, "fieldText").text, "2025-03-15")
        picker.open()
        tryVerify(function() { return calendar.height < timeHeight }, 1000, "date mode is lower")
        keyClick(Qt.Key_Escape)
        picker.format = "dd.MM.yyyy"
        picker.showTime = true
        compare(findChild(picker, "fieldText").text, "15.03.2025")
    }

    function test_picker_today_is_readable_and_selected() {
        var picker = createTemporaryObject(pickerComponent, testCase, { x: 20, y: 20 })
        var now = new Date()
        compare(picker.currentMonth, now.getMonth())
        picker.open()
        tryVerify(function() { return picker.opened })
        var content = findChild(picker, "calendar").contentItem
        for (var theme = 0; theme < 6; ++theme) {
            Theme.currentTheme = theme
            var today = dayCell(content, now.getDate())
            verify(today.modelData.isToday && today.modelData.isSelected)
            compare(today.fill, Theme.primary, "a selected today shows selected")
            verify(Theme.contrastRatio(findChild(today, "dayText").color, Theme.primary) >= 4.5)
        }
        Theme.currentTheme = Theme.ThemeType.FluentDark
        keyClick(Qt.Key_Escape)
    }

    function test_picker_keyboard_opens() {
        var picker = createTemporaryObject(pickerComponent, testCase, { x: 20, y: 20 })
        waitForRendering(picker)
        var focusTarget = findChild(picker, "fieldFocus")
        verify(focusTarget.activeFocusOnTab)
        focusTarget.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(function() { return findChild(picker, "field").border.width === 2 })
        keyClick(Qt.Key_Space)
        tryVerify(function() { return picker.opened })
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !picker.opened })
    }

    // Inputs at their limits stay cheap and draw something sensible.
    function test_hostile_inputs() {
        var p = createTemporaryObject(paginationComponent, testCase, { total: 2147483647, pageSize: 1, current: 1073741824 })
        compare(p.totalPages, 2147483647)
        compare(p.getPageNumbers(), [1, "...", 1073741823, 1073741824, 1073741825, "...", 2147483647])

        var picker = createTemporaryObject(pickerComponent, testCase, { selectedDate: new Date(NaN) })
        compare(picker.calendarModel.length, 42)
        compare(picker.currentMonth, new Date().getMonth())
        verify(picker.calendarModel.every(function(c) { return !c.isSelected }))

        var rating = createTemporaryObject(ratingComponent, testCase, { count: -3, value: NaN })
        compare(rating.implicitWidth, 0)
        compare(rating.starFill(0, NaN), 0)
    }
}
