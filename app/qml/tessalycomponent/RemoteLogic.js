.pragma library
// Pure helpers of the remote session window: pointer mapping, window fitting and text
// formatting. No QML objects here, so they are table-tested.

// Halves go up, as Math.round does for positive and negative values alike.
// Ctrl+Alt+F12 (and no other modifier) opens the session window's menu; a remote desktop
// rarely needs it, and it never reaches the remote side. Qt.ControlModifier | Qt.AltModifier
// and the key code of F12, as numbers: a library script has no Qt enums of QtQuick.
function isSessionMenuKey(key, modifiers) {
    const wanted = 0x04000000 | 0x08000000
    const mask = 0x02000000 | 0x04000000 | 0x08000000 | 0x10000000
    return key === 0x0100003b && (modifiers & mask) === wanted
}

// The folder URL of a file URL ("file:///a/b.txt" -> "file:///a").
function folderOfUrl(url) {
    const cut = url.lastIndexOf("/")
    return cut > "file://".length ? url.substring(0, cut) : url
}

function roundHalfUp(v) { return Math.floor(v + 0.5) }

// Button value of a Qt mouse button in the engine's convention.
function buttonToProtocol(button) {
    switch (button) {
    case 1: return 1      // Qt.LeftButton
    case 2: return 2      // Qt.RightButton
    case 4: return 4      // Qt.MiddleButton
    case 8: return 8      // Qt.BackButton
    case 16: return 16    // Qt.ForwardButton
    }
    return 0
}

// The part of an item of iw x ih that a picture of fw x fh covers in the given display mode
// (0 fit, 1 original size, 2 stretch): {x, y, width, height} in the item's coordinates.
function contentRect(mode, iw, ih, fw, fh) {
    if (mode !== 0 || fw <= 0 || fh <= 0 || iw <= 0 || ih <= 0)
        return { x: 0, y: 0, width: iw, height: ih }
    const scale = Math.min(iw / fw, ih / fh)
    const w = fw * scale, h = fh * scale
    return { x: (iw - w) / 2, y: (ih - h) / 2, width: w, height: h }
}

// Whether a picture drawn at (left, top, width, height) in the view's coordinates covers a view of
// viewW x viewH on a screen of dpr device pixels to a logical pixel. The picture's edges are not
// smoothed, so a strip at the edge thinner than a quarter of a device pixel (a fitted picture's
// rounding) holds no device pixel's centre and is covered.
function coversView(left, top, width, height, viewW, viewH, dpr) {
    const slack = 0.25 / Math.max(1, dpr)
    return left <= slack && top <= slack && left + width >= viewW - slack && top + height >= viewH - slack
}

// A point (px, py) in the video item's coordinates to a remote desktop point, or null when it
// lies outside the picture. r is the content rectangle; the right and bottom edges are inside.
function mapToRemote(px, py, r, frameW, frameH, dipW, dipH, offX, offY) {
    if (frameW <= 0 || frameH <= 0 || !r || r.width <= 0 || r.height <= 0)
        return null
    const relX = px - r.x, relY = py - r.y
    if (relX < 0 || relX > r.width || relY < 0 || relY > r.height)
        return null
    const tw = dipW > 0 ? dipW : frameW
    const th = dipH > 0 ? dipH : frameH
    let x = roundHalfUp(relX * tw / r.width)
    let y = roundHalfUp(relY * th / r.height)
    x = Math.max(0, Math.min(tw - 1, x))
    y = Math.max(0, Math.min(th - 1, y))
    return { x: x + (offX | 0), y: y + (offY | 0) }
}

// The last point inside the picture on the way out: while a button is held, a pointer that
// leaves the picture is pulled to its edge so that the remote drag ends where it left.
function clampToRect(px, py, r) {
    return { x: Math.max(r.x, Math.min(r.x + r.width, px)), y: Math.max(r.y, Math.min(r.y + r.height, py)) }
}

function num(v) { const n = Number(v); return isFinite(n) ? n : 0 }

// Remote display size and offset from a display list entry; missing, zero or non-numbers are 0.
function displayGeometry(entry) {
    return { width: num(entry.width), height: num(entry.height), x: num(entry.positionX), y: num(entry.positionY) }
}

// Window geometry for a remote desktop of fw x fh. avail {x,y,width,height}, margins
// {left,top,right,bottom}, tabH the pinned bar's height (0 when auto-hidden).
function fitGeometry(fw, fh, avail, margins, tabH) {
    const left = Math.max(0, margins.left), top = Math.max(0, margins.top)
    const right = Math.max(0, margins.right), bottom = Math.max(0, margins.bottom)
    const extraW = left + right, extraH = top + bottom
    const maxW = Math.max(1, avail.width - 32 - extraW)
    const maxH = Math.max(1, avail.height - 32 - extraH)
    const contentMaxH = Math.max(1, maxH - tabH)
    const scale = Math.min(maxW / fw, contentMaxH / fh, 1.0)
    const w = roundHalfUp(fw * scale)
    const h = roundHalfUp(fh * scale) + tabH
    const frameX = avail.x + roundHalfUp((avail.width - (w + extraW)) / 2)
    const frameY = avail.y + roundHalfUp((avail.height - (h + extraH)) / 2)
    return { x: frameX + left, y: frameY + top, width: w, height: h }
}

// The file name of a file URL: the text after its last slash, percent-decoded.
function fileNameFromUrl(url) {
    const s = String(url)
    const tail = s.substring(s.lastIndexOf("/") + 1)
    try { return decodeURIComponent(tail) } catch (e) { return tail }
}

function percentText(progress) { return roundHalfUp(progress * 100) + "%" }

// Statistics overlay texts.
function fmtMs(v) { return (v === undefined || v === null) ? "\u2014" : Number(v).toFixed(1) + " ms" }
function fmtBandwidth(k) {
    if (k === undefined || k === null || !(k > 0)) return "\u2014"
    return k >= 1024 ? (k / 1024).toFixed(1) + " Mbps" : Math.round(k) + " Kbps"
}
function routeTypeLabel(t) {
    return t === "direct" ? "P2P (Direct)" : t === "stun" ? "P2P (STUN)" : t === "relay" ? "Relay (TURN)" : "\u2014"
}
function routeTypeColor(t, fallback) {
    return (t === "direct" || t === "stun") ? "#66BB6A" : t === "relay" ? "#FFA726" : fallback
}
function ipVersionTag(v6) { return v6 ? "IPv6" : "IPv4" }
function formatAddress(a) {
    if (a === undefined || a === null || a === "") return "\u2014"
    const s = String(a)
    if (s.indexOf("redacted-ip.invalid") >= 0) return "hidden:" + s.substring(s.lastIndexOf(":") + 1)
    return s
}
function maxBarMs(s) {
    if (!s) return 50
    return Math.max(num(s.captureMs), num(s.encodeMs), num(s.networkDelayMs), num(s.decodeMs), num(s.paintMs), 50)
}

// Session tab bar: the route label and the latency dot's level (0 good, 1 fair, 2 poor).
function routeLabel(t) { return t === "direct" ? "P2P" : t === "stun" ? "STUN" : t === "relay" ? "Relay" : "" }
function latencyLevel(ping) { return ping < 50 ? 0 : ping < 100 ? 1 : 2 }

// Main menu placement beside the 80 x 80 button at (x, y) in a parent of W x H, menu height h.
function mainMenuPos(x, y, W, H, h, menuWidth) {
    const mw = menuWidth === undefined ? 220 : menuWidth
    let left = (W - (x + 80)) >= mw + 12 ? x + 80 + 12 : x - mw - 12
    let top = (H - (y + 80)) >= h + 12 ? y : y + 80 - h
    left = Math.max(8, Math.min(left, W - mw - 8))
    top = Math.max(8, Math.min(top, H - h - 8))
    return { x: left, y: top }
}

// A submenu of width sw with `rows` rows and `seps` separators beside a main menu at
// (mx, my) of width mw, at the given vertical offset.
function subMenuPos(mx, my, mw, W, H, sw, rows, seps, offset) {
    const est = rows * 36 + 16 + rows * 4 + seps * 9
    let top = my + offset
    if (H - top < est) top = Math.max(8, Math.min(top, H - est - 8))
    const right = mx + mw + 8
    const left = (W - right >= sw + 8) ? right : Math.max(8, mx - sw - 8)
    return { x: left, y: top }
}
