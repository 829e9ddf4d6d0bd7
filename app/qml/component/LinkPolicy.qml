// Which links the application opens: links come from the server (announcements, preset links),
// so only web addresses leave for the system browser; file:, custom schemes and the like do not.
pragma Singleton

import QtQuick

QtObject {
    // True for an absolute http or https URL with a host.
    function isOpenable(link) {
        var text = String(link === undefined || link === null ? "" : link).trim()
        var m = /^([A-Za-z][A-Za-z0-9+.-]*):\/\/([^\/?#\s]+)/.exec(text)
        if (!m)
            return false
        var scheme = m[1].toLowerCase()
        return (scheme === "http" || scheme === "https") && m[2].replace(/^[^@]*@/, "") !== ""
    }

    // Opens an openable link in the system browser; says whether it did.
    function open(link) {
        if (!isOpenable(link))
            return false
        return Qt.openUrlExternally(String(link).trim())
    }

    // Styled text in a safe form: only the tags b, strong, i, em, u, s, br, p and a (with an
    // openable href) are kept, written again in a form of our own; every other tag is dropped and
    // every other angle bracket becomes text, until a pass changes nothing. So a message loads nothing.
    function safeStyledText(styledText) {
        var allowed = ["b", "strong", "i", "em", "u", "s", "br", "p", "a"]
        var isOpenableLink = isOpenable
        function pass(text) {
            var out = ""
            var i = 0
            var close = -1 // the next ">" at or after i (text.length when there is none): one scan in all
            while (i < text.length) {
                var c = text[i]
                if (c === ">") {
                    out += "&gt;"
                    ++i
                    continue
                }
                if (c !== "<") {
                    out += c
                    ++i
                    continue
                }
                if (close < i) {
                    close = text.indexOf(">", i + 1)
                    if (close < 0)
                        close = text.length
                }
                var nextOpen = text.indexOf("<", i + 1)
                if (close === text.length || (nextOpen >= 0 && nextOpen < close)) {
                    out += "&lt;"
                    ++i
                    continue
                }
                var m = /^\s*(\/?)\s*([A-Za-z][A-Za-z0-9]*)([\s\S]*)$/.exec(text.substring(i + 1, close))
                if (!m) {
                    out += "&lt;"
                    ++i
                    continue
                }
                i = close + 1
                var name = m[2].toLowerCase()
                if (allowed.indexOf(name) < 0)
                    continue
                if (name === "br") {
                    out += "<br>"
                } else if (m[1] !== "") {
                    out += "</" + name + ">"
                } else if (name !== "a") {
                    out += "<" + name + ">"
                } else {
                    var h = /(?:^|\s)href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i.exec(m[3])
                    var link = h ? (h[1] || h[2] || h[3] || "") : ""
                    if (!isOpenableLink(link))
                        continue
                    out += "<a href=\"" + link.replace(/"/g, "%22").replace(/</g, "%3C").replace(/>/g, "%3E") + "\">"
                }
            }
            return out
        }
        var result = pass(String(styledText === undefined || styledText === null ? "" : styledText))
        for (var next = pass(result); next !== result; next = pass(result))
            result = next
        return result
    }
}
