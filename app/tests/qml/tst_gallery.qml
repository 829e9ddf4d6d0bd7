import QtQuick
import QtTest
import Tessaly 1.0

// The component gallery: the window with all its sections is created for every test, and any
// QML warning on the way (a broken binding, an unknown property, a type error) fails the test.
TestCase {
    id: testCase

    property var gallery: null
    property var toast: null

    name: "Gallery"
    when: windowShown

    Component {
        id: exampleComponent

        Example {}
    }

    function init() {
        failOnWarning(/.?/)
        Theme.currentTheme = Theme.ThemeType.FluentDark
        gallery = createTemporaryObject(exampleComponent, testCase)
        verify(gallery, "the gallery window is created")
        waitForRendering(gallery.contentItem)
        toast = find(gallery.contentItem, "globalToast")
        toast.message = ""
    }

    function cleanup() {
        Theme.currentTheme = Theme.ThemeType.FluentDark
    }

    // Items by their visual tree, everything else (timers, pop-ups) by the window's objects.
    function find(parent, name) {
        var child = findChild(parent, name) || (parent === gallery.contentItem ? findChild(gallery, name) : null)
        verify(child, "found " + name)
        return child
    }

    // Scrolls the page so that `item` is in view, so that mouse clicks reach it.
    function reveal(item) {
        var flick = find(gallery.contentItem, "page").contentItem
        var top = item.mapToItem(flick.contentItem, 0, 0).y
        flick.contentY = Math.max(0, Math.min(top - 200, flick.contentHeight - flick.height))
        waitForRendering(gallery.contentItem)
    }

    function click(item, x, y) {
        reveal(item)
        mouseClick(item, x === undefined ? item.width / 2 : x, y === undefined ? item.height / 2 : y)
    }

    function expectToast(message, type) {
        compare(toast.message, message)
        compare(toast.toastType, type)
        toast.message = ""
    }

    function sectionTitles() {
        var column = find(gallery.contentItem, "sections")
        var titles = []
        for (var i = 0; i < column.children.length; ++i)
            titles.push(findChild(column.children[i], "sectionTitle").text)
        return titles
    }

    function test_sections_in_order_and_laid_out_to_the_width() {
        compare(sectionTitles(), [
            "按钮 (Buttons)", "文本输入 (Text Fields)", "复选框 (CheckBoxes)", "卡片 (Cards)",
            "提示与对话框 (Toast & Dialog)", "开关与滑块 (Switch & Slider)",
            "进度条与下拉框 (Progress & ComboBox)", "徽章 (Badge)", "单选、标签与头像 (Radio, Chip & Avatar)",
            "加载、菜单与消息框 (Spinner, Menu & MessageBox)", "TabBar 标签栏", "IconButton 图标按钮",
            "Drawer 抽屉", "ScrollBar 滚动条", "ListView 列表视图", "Breadcrumb 面包屑导航", "EmptyState 空状态",
            "Separator 分隔线", "Table 表格", "Accordion 折叠面板", "ContextMenu 右键菜单", "StatusBar 状态栏",
            "ToggleButtonGroup 切换按钮组", "Rating 评分组件", "Pagination 分页组件",
            "DateTimePicker 日期时间选择器", "TextArea 多行文本输入框", "SearchBox 搜索框", "NavigationView 导航视图"
        ])

        // The content column is the page less two margins of 32 at every window width, and the
        // first title stands 64 below the header band.
        var page = find(gallery.contentItem, "page")
        var column = find(gallery.contentItem, "sections")
        var header = find(gallery.contentItem, "header")
        compare(header.height, 160)
        compare(column.mapToItem(header, 0, 0).y, 160 + 64)
        for (var width of [1200, 760]) {
            gallery.width = width
            waitForRendering(gallery.contentItem)
            compare(column.width, page.availableWidth - 64)
            for (var i = 0; i < column.children.length; ++i)
                compare(column.children[i].width, column.width, "section " + (i + 1))
            verify(page.contentItem.contentWidth <= page.availableWidth)
        }
        // Sections stack without overlap: title, 16, card; 32 to the next section's title.
        for (i = 0; i < column.children.length; ++i) {
            var section = column.children[i]
            var title = findChild(section, "sectionTitle")
            var below = section.children[1]
            compare(below.y, title.y + title.height + 16, "title to card in section " + (i + 1))
            compare(section.height, below.y + below.height, "section " + (i + 1) + " ends with its card")
            if (i > 0)
                compare(section.y, column.children[i - 1].y + column.children[i - 1].height + 32, "gap before section " + (i + 1))
        }
        // Every section card is as tall as its content column and its margins.
        var badgeCard = findChild(find(gallery.contentItem, "badgeSection"), "sectionCard")
        compare(badgeCard.height, 88)
    }

    function test_theme_switcher_sets_the_theme_and_reports_it_each_time() {
        var chips = [["Fluent Dark", 0], ["Fluent Light", 1], ["Nord", 2], ["Dracula", 3], ["Monokai", 4],
                     ["Solarized", 5], ["Solarized", 5]]
        for (var chip of chips) {
            mouseClick(find(gallery.contentItem, "themeChip_" + chip[0]))
            compare(Theme.currentTheme, chip[1])
            expectToast("已切换到 " + chip[0] + " 主题", TYToast.Type.Success)
            for (var other of chips)
                compare(find(gallery.contentItem, "themeChip_" + other[0]).selected, other[1] === chip[1])
        }
        // A value outside the themes falls back to Fluent Dark's colours and selects no chip.
        Theme.currentTheme = 99
        waitForRendering(gallery.contentItem)
        for (other of chips)
            verify(!find(gallery.contentItem, "themeChip_" + other[0]).selected)
        compare(Theme.background, "#1e1e1e")
        // The page follows at once.
        compare(find(gallery.contentItem, "header").children[0].gradient.stops[0].color, Theme.primary)
    }

    function test_example_dialog_accepts_rejects_and_keeps_its_state() {
        var dialog = find(gallery.contentItem, "exampleDialog")
        var accepted = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "accepted" })
        var rejected = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "rejected" })
        click(find(gallery.contentItem, "openDialogButton"))
        verify(dialog.showing)
        var content = find(dialog, "dialogContent")
        compare(content.width, 468)
        // 500 x 272 between the bars, less 16 on every side.
        compare(content.height, 240)

        find(dialog, "dialogField").text = "hello"
        find(dialog, "dialogCheck").checked = true
        mouseClick(find(dialog, "dialogCancel"))
        verify(!dialog.showing)
        compare(rejected.count, 1)
        compare(toast.message, "")

        click(find(gallery.contentItem, "openDialogButton"))
        compare(find(dialog, "dialogField").text, "hello")
        verify(find(dialog, "dialogCheck").checked)
        mouseClick(find(dialog, "dialogConfirm"))
        verify(!dialog.showing)
        compare(accepted.count, 1)
        expectToast("操作已确认", TYToast.Type.Success)
    }

    Component {
        id: spyComponent

        SignalSpy {}
    }

    function test_progress_accumulates_and_wraps_after_200_ticks() {
        var timer = find(gallery.contentItem, "progressTimer")
        var text = find(gallery.contentItem, "progressText")
        timer.running = false
        timer.progress = 0
        compare(text.text, "0%")
        var shown = [""]
        for (var tick = 1; tick <= 201; ++tick) {
            timer.triggered()
            shown.push(text.text)
        }
        compare(shown[1], "1%")
        compare([shown[9], shown[10], shown[11]], ["5%", "5%", "5%"])
        compare([shown[13], shown[14], shown[15]], ["6%", "7%", "8%"])
        compare(shown[198], "99%")
        compare(shown[199], "100%")
        compare(shown[200], "0%")
        compare(timer.progress, 0.005, "the next cycle starts from 0")
        verify(shown.indexOf("101%") < 0)
    }

    function test_closable_tabs_edit_the_list_and_never_reuse_a_number() {
        var container = find(gallery.contentItem, "tabContainer")
        var bar = find(gallery.contentItem, "dynamicTabBar")
        var labels = function() { return container.tabList.map(function(t) { return t.text }) }
        var closeTab = function(label) {
            click(find(find(bar, "dynamicTab_" + label), "closeBox"))
        }
        compare(bar.currentIndex, 0)
        click(find(bar, "dynamicTab_文档 3"))
        compare(bar.currentIndex, 2)

        closeTab("文档 2")
        compare(labels(), ["文档 1", "文档 3"])
        compare(bar.currentIndex, 0)
        expectToast("已关闭: 文档 2", TYToast.Type.Info)

        click(find(gallery.contentItem, "addTabButton"))
        compare(labels(), ["文档 1", "文档 3", "文档 4"])
        compare(bar.currentIndex, 0)
        expectToast("已创建新标签", TYToast.Type.Success)

        for (var label of ["文档 1", "文档 3", "文档 4"])
            closeTab(label)
        compare(labels(), [])
        compare(bar.currentIndex, -1)
        expectToast("已关闭: 文档 4", TYToast.Type.Info)

        click(find(gallery.contentItem, "addTabButton"))
        compare(labels(), ["文档 5"])
        compare(bar.currentIndex, 0)
        compare(container.nextTabId, 6)

        // The fixed bar picks the panel's text.
        var fixed = find(gallery.contentItem, "fixedTabBar")
        var panel = find(gallery.contentItem, "tabPanelText")
        compare(panel.text, "主页内容")
        fixed.currentIndex = 2
        compare(panel.text, "关于内容")
    }

    function test_message_box_demos_show_their_own_rows_and_only_yes_to_the_question_toasts() {
        var box = find(gallery.contentItem, "globalMessageBox")
        var answer = function(demo, buttonName) {
            click(find(gallery.contentItem, demo))
            verify(box.showing)
            var button = find(box, buttonName)
            verify(button.visible, buttonName + " shown for " + demo)
            button.clicked()
            verify(!box.showing)
        }
        answer("warningBoxButton", "okButton")
        compare(box.detailMessage, "请注意检查相关设置")
        compare(toast.message, "")
        answer("questionBoxButton", "yesButton")
        compare(box.detailMessage, "", "a later demo clears the warning's detail")
        expectToast("已确认删除", TYToast.Type.Success)
        answer("questionBoxButton", "noButton")
        compare(toast.message, "")
        // After the question, an OK to another demo does not toast.
        answer("infoBoxButton", "okButton")
        compare(toast.message, "")
        answer("successBoxButton", "okButton")
        compare(box.messageType, TYMessageBox.Type.Success)
        compare(toast.message, "")
        answer("questionBoxButton", "yesButton")
        expectToast("已确认删除", TYToast.Type.Success)
        verify(!find(box, "okButton").visible)
    }

    // What a user does on the page and the toast it gives.
    function test_interactions_report_through_the_toast_data() {
        return [
            { tag: "icon style Accent", item: "styleButton_Accent", message: "Accent 样式", type: TYToast.Type.Success },
            { tag: "icon style Transparent", item: "styleButton_Transparent", message: "Transparent 样式", type: TYToast.Type.Info },
            { tag: "clickable card", item: "sampleCard3", message: "卡片被点击了", type: TYToast.Type.Info },
            { tag: "hoverable card", item: "sampleCard2", message: "", type: TYToast.Type.Info },
            { tag: "closable chip's close button", item: "closableChip", x: -14, message: "标签已关闭", type: TYToast.Type.Info },
            { tag: "closable chip's body", item: "closableChip", x: 14, message: "", type: TYToast.Type.Info },
            { tag: "list row", item: "listRow_通知", message: "点击: 通知", type: TYToast.Type.Info },
            { tag: "empty state action", item: "emptyState_无搜索结果", child: "action", message: "清除搜索", type: TYToast.Type.Info },
            { tag: "account button", item: "accountButton", message: "打开账户设置", type: TYToast.Type.Info }
        ]
    }

    function test_interactions_report_through_the_toast(data) {
        var item = find(gallery.contentItem, data.item)
        if (data.child)
            item = find(item, data.child)
        reveal(item)
        mouseClick(item, data.x === undefined ? item.width / 2 : data.x < 0 ? item.width + data.x : data.x, item.height / 2)
        compare(toast.message, data.message)
        if (data.message !== "")
            compare(toast.toastType, data.type)
    }

    function test_selection_and_navigation_demos() {
        // Breadcrumbs: index and text of any item but the last.
        var crumbs = find(gallery.contentItem, "iconBreadcrumb")
        crumbs.itemClicked(0, "首页")
        expectToast("点击: 首页 (索引: 0)", TYToast.Type.Info)
        find(gallery.contentItem, "pathBreadcrumb").itemClicked(0, "C:")
        expectToast("打开: C:", TYToast.Type.Info)

        // Toggle groups: the highlighted option still reports.
        var view = find(gallery.contentItem, "viewToggle")
        view.choose(0)
        expectToast("切换到: 列表", TYToast.Type.Info)
        view.choose(2)
        expectToast("切换到: 详情", TYToast.Type.Info)
        find(gallery.contentItem, "sortToggle").choose(1)
        expectToast("排序: 日期", TYToast.Type.Info)

        // Rating read-out: one decimal, only from a reported rating.
        var rating = find(gallery.contentItem, "editableRating")
        var ratingText = find(gallery.contentItem, "ratingText")
        compare(ratingText.text, "3.5 分")
        click(rating, rating.width * 0.3)
        compare(rating.value, 2)
        compare(ratingText.text, "2.0 分")
        compare(toast.message, "")

        // Paginations: a size change toasts once and goes back to page 1 without a page toast.
        var full = find(gallery.contentItem, "fullPagination")
        var sizeBox = find(full, "sizeBox")
        sizeBox.currentIndex = 1
        compare(toast.message, "", "the size in force")
        sizeBox.currentIndex = 2
        compare(full.pageSize, 50)
        compare(full.current, 1)
        expectToast("每页 50 条", TYToast.Type.Info)
        click(find(full, "nextButton"))
        compare(full.current, 2)
        expectToast("第 2 页", TYToast.Type.Info)
        var basic = find(gallery.contentItem, "basicPagination")
        click(find(basic, "previousButton"))
        compare(toast.message, "")
        click(find(basic, "nextButton"))
        expectToast("切换到第 2 页", TYToast.Type.Info)

        // Search boxes: Return searches (not trimmed); the third box only reports clearing.
        var search = find(gallery.contentItem, "basicSearch")
        search.text = " 远程 "
        reveal(search)
        find(search, "field").forceActiveFocus()
        keyClick(Qt.Key_Return)
        expectToast("搜索:  远程 ", TYToast.Type.Info)
        var clearBox = find(gallery.contentItem, "clearSearch")
        find(clearBox, "field").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(toast.message, "")
        click(find(clearBox, "clearButton"))
        compare(clearBox.text, "")
        expectToast("已清除搜索", TYToast.Type.Info)

        // Navigation: the selected item again still rewrites the content text.
        var nav = find(gallery.contentItem, "navView")
        var navText = find(gallery.contentItem, "navContentText")
        compare(navText.text, "选择左侧菜单项查看详情")
        nav.itemClicked(4, nav.menuItems[4])
        compare(navText.text, "当前选中: 日历 (索引: 4)")
        expectToast("点击了 日历", TYToast.Type.Info)

        // Date pickers.
        var picker = find(gallery.contentItem, "dateTimePicker")
        picker.dateChanged(new Date(2025, 2, 5, 14, 30))
        expectToast("选择: 2025-03-05 14:30", TYToast.Type.Info)
        find(gallery.contentItem, "datePicker").dateChanged(new Date(2025, 2, 5))
        expectToast("选择日期: 2025-03-05", TYToast.Type.Info)

        // Table rows.
        var table = find(gallery.contentItem, "sampleTable")
        table.clickRow(0)
        compare(table.currentRow, 0)
        compare(toast.message.indexOf("选中: "), 0)
        verify(toast.message.endsWith(" - 前端工程师"))
    }

    function test_drawers_and_their_controls() {
        var left = find(gallery.contentItem, "leftDrawer")
        click(find(gallery.contentItem, "openLeftDrawer"))
        tryCompare(left, "position", 1)
        var row = find(gallery.contentItem, "drawerRow_关于")
        compare(row.height, 36)
        mouseClick(row)
        expectToast("点击: 关于", TYToast.Type.Info)
        tryCompare(left, "position", 0)

        var right = find(gallery.contentItem, "rightDrawer")
        click(find(gallery.contentItem, "openRightDrawer"))
        tryCompare(right, "position", 1)
        var darkMode = find(gallery.contentItem, "darkModeSwitch")
        verify(darkMode.checked, "dark mode starts on")
        mouseClick(darkMode)
        expectToast("已关闭暗黑模式", TYToast.Type.Info)
        // Past the double-click interval, so that the second press is a click of its own.
        wait(Qt.styleHints.mouseDoubleClickInterval + 50)
        mouseClick(darkMode)
        expectToast("已开启暗黑模式", TYToast.Type.Info)
        compare(Theme.currentTheme, Theme.ThemeType.FluentDark)
        compare(right.position, 1, "the drawer stays open")
    }

    function test_context_menu_opens_on_the_right_button_only() {
        var area = find(gallery.contentItem, "contextMenuArea")
        var menu = find(gallery.contentItem, "contextMenu2")
        click(area)
        verify(!menu.opened)
        mouseClick(area, 40, 30, Qt.RightButton)
        tryCompare(menu, "opened", true)
        compare(menu.x, 40)
        compare(menu.y, 30)
        compare(menu.menuItems.length, 6)
        menu.menuItems[3].triggered()
        expectToast("删除", TYToast.Type.Warning)
    }

    // The header's texts on its band, and the theme chips' labels on their fills, in every theme.
    function test_header_reads_in_every_theme() {
        var themes = [Theme.ThemeType.FluentDark, Theme.ThemeType.FluentLight, Theme.ThemeType.NordDark,
                      Theme.ThemeType.DraculaDark, Theme.ThemeType.MonokaiDark, Theme.ThemeType.SolarizedLight]
        var subtitle = find(gallery.contentItem, "headerSubtitle")
        var chip = find(gallery.contentItem, "themeChip_Nord")
        var label = findChild(chip, "chipLabel")
        for (var i = 0; i < themes.length; ++i) {
            Theme.currentTheme = themes[i]
            // The colours animate to the theme's: each pair must read once they have arrived (a
            // pair that never reaches 4.5:1 ends the wait as a failure).
            tryVerify(function() {
                return Theme.contrastRatio(subtitle.color, Theme.primary) >= 4.5
                        && Theme.contrastRatio(subtitle.color, Theme.accent) >= 4.5
            }, 5000, Theme.currentThemeName + ": the subtitle on the header's band")
            tryVerify(function() { return Theme.contrastRatio(label.color, chip.color) >= 4.5 }, 5000,
                      Theme.currentThemeName + ": the chip's label on its fill")
        }
    }

    // A walk with Tab from the header: the theme chips and then every control of the page take
    // the focus in turn, each is scrolled into view, and Return on a chip picks its theme.
    function test_keyboard_walk() {
        var page = find(gallery.contentItem, "page")
        var flick = page.contentItem
        var first = find(gallery.contentItem, "themeChip_Fluent Dark")
        first.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        compare(gallery.activeFocusItem.objectName, "themeChip_Nord")
        keyClick(Qt.Key_Return)
        compare(Theme.currentTheme, Theme.ThemeType.NordDark)
        var outOfView = []
        var stops = 0
        for (var i = 0; i < 60; ++i) {
            keyClick(Qt.Key_Tab)
            var item = gallery.activeFocusItem
            var inPage = false
            for (var p = item; p && !inPage; p = p.parent)
                inPage = p === flick.contentItem
            if (!inPage)
                continue
            ++stops
            var top = item.mapToItem(flick, 0, 0).y
            if (top < 0 || top + Math.min(item.height, flick.height) > flick.height + 1)
                outOfView.push(item.objectName + " at " + top.toFixed(0))
        }
        verify(stops > 40)
        verify(flick.contentY > 0, "the page scrolled along")
        compare(outOfView, [])
    }

    function test_drawer_rows_by_keyboard() {
        var drawer = find(gallery.contentItem, "leftDrawer")
        drawer.open()
        tryCompare(drawer, "position", 1)
        var row = find(gallery.contentItem, "drawerRow_设置")
        verify(row.activeFocusOnTab)
        row.forceActiveFocus(Qt.TabFocusReason)
        verify(findChild(row, "focusRing").visible)
        keyClick(Qt.Key_Space)
        expectToast("点击: 设置", TYToast.Type.Info)
        tryCompare(drawer, "visible", false)
    }
}
