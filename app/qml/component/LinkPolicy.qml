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

    // Styled text without pictures: <img> tags are dropped, so a message loads nothing.
    function withoutImages(styledText) {
        return String(styledText).replace(/<\s*img\b[^>]*(>|$)/gi, "")
    }
}
