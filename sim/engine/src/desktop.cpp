/*
 * Keeps the state of a small synthetic desk and draws it as I420 frames. Mouse and key events
 * change the state under m_mutex and raise m_version when the picture is affected. frame()
 * compares that version and the clock text with those of its last picture, and draws again only if
 * one differs. Drawing works on a copied View, so input need not wait for it. When both locks are
 * needed, m_renderMutex is taken before m_mutex.
 */
#include "desktop.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <libyuv/convert_from_argb.h>

#include "desktop_layout.h"

namespace tessaly::sim {
namespace {

// Bounds the memory of the move log. Moves beyond it are still counted in m_moves, but not
// recorded until drainMoves() empties the log.
constexpr std::size_t kMaxMoveLog = 1000000;

std::int64_t monotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Clearing the lowest bit makes the size even, as I420 stores colour at half the width and height:
// 1367 becomes 1366. The lower bound must itself be even, or the result could fall below it.
int evenWithin(int v, int lo, int hi) {
  v = std::clamp(v, lo, hi);
  return v & ~1;
}

QRect qrect(const layout::Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

QFont font(int pixels, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // Sizes are in pixels, so the layout does not depend on the screen's dots per inch.
  f.setPixelSize(pixels);
  f.setBold(bold);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

}  // namespace

// Local time as eight characters plus the terminator. The text changes each second, which is what
// makes frame() redraw an idle desk.
std::string clockText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

Desktop::Desktop(int width, int height) : m_width(evenWithin(width, 64, 3840)), m_height(evenWithin(height, 64, 2160)) {
  m_pointerX = m_width / 2;
  m_pointerY = m_height / 2;
}

// Maps a key to its character on a US layout, or 0 if it types none. 0x12 is index 2 of the first
// row, so 'e', or 'E' with shift; 0x0B is index 9 of the digits, so '0' or ')'.
char Desktop::charForScanCode(int code, bool shift) {
  static const char* rowQ = "qwertyuiop";    // 0x10 .. 0x19
  static const char* rowA = "asdfghjkl";     // 0x1E .. 0x26
  static const char* rowZ = "zxcvbnm";       // 0x2C .. 0x32
  static const char* digits = "1234567890";  // 0x02 .. 0x0B
  static const char* shifted = "!@#$%^&*()";
  char c = 0;
  if (code >= 0x10 && code <= 0x19)
    c = rowQ[code - 0x10];
  else if (code >= 0x1E && code <= 0x26)
    c = rowA[code - 0x1E];
  else if (code >= 0x2C && code <= 0x32)
    c = rowZ[code - 0x2C];
  if (c) return shift ? char(c - 'a' + 'A') : c;
  if (code >= 0x02 && code <= 0x0B) return shift ? shifted[code - 0x02] : digits[code - 0x02];
  switch (code) {
    case 0x39: return ' ';
    case 0x0C: return shift ? '_' : '-';
    case 0x0D: return shift ? '+' : '=';
    case 0x1A: return shift ? '{' : '[';
    case 0x1B: return shift ? '}' : ']';
    case 0x27: return shift ? ':' : ';';
    case 0x28: return shift ? '"' : '\'';
    case 0x29: return shift ? '~' : '`';
    case 0x2B: return shift ? '|' : '\\';
    case 0x33: return shift ? '<' : ',';
    case 0x34: return shift ? '>' : '.';
    case 0x35: return shift ? '?' : '/';
    default: return 0;
  }
}

// The pointer is clamped to the desk first, so a position outside acts at the nearest edge. The
// horizontal wheel delta is ignored.
void Desktop::mouse(const std::string& type, int x, int y, int button, int, int wheelDeltaY) {
  std::lock_guard lock(m_mutex);
  m_pointerX = std::clamp(x, 0, m_width - 1);
  m_pointerY = std::clamp(y, 0, m_height - 1);
  if (type == "move") {
    ++m_moves;
    // Records the coordinates as received, before clamping, with the time of arrival.
    if (m_moveLog.size() < kMaxMoveLog) m_moveLog.push_back({x, y, monotonicNs()});
  } else if (type == "press") {
    m_buttons |= button;
    if (button == 1) {
      // Remembers where the press began, for the release to compare with.
      m_pressedInButton = layout::kButton.contains(m_pointerX, m_pointerY);
      m_pressedInCheck = layout::kCheckClickArea.contains(m_pointerX, m_pointerY);
    }
  } else if (type == "release") {
    // A release without a known press, such as one after releaseAll(), is not a click.
    const bool wasDown = (m_buttons & button) != 0;
    m_buttons &= ~button;
    if (button == 1 && wasDown) {
      ++m_clicks;
      // A click counts where it both began and ended, as on a real desktop.
      if (m_pressedInButton && layout::kButton.contains(m_pointerX, m_pointerY)) {
        ++m_pressCount;
        ++m_version;
      }
      if (m_pressedInCheck && layout::kCheckClickArea.contains(m_pointerX, m_pointerY)) {
        m_remember = !m_remember;
        ++m_version;
      }
      m_pressedInButton = m_pressedInCheck = false;
    }
  } else if (type == "wheel") {
    ++m_wheelEvents;
    if (layout::kList.contains(m_pointerX, m_pointerY) && wheelDeltaY != 0) {
      // 120 per notch; a notch down (negative delta) shows later items.
      const int notches = wheelDeltaY / 120 != 0 ? wheelDeltaY / 120 : (wheelDeltaY > 0 ? 1 : -1);
      const int visible = layout::kList.h / layout::kListLineHeight;
      // The upper limit leaves the last item on the bottom row. At either end the value stays the
      // same and no redraw is caused.
      const int scroll = std::clamp(m_scroll - notches, 0, layout::kListItems - visible);
      if (scroll != m_scroll) {
        m_scroll = scroll;
        ++m_version;
      }
    }
  }
}

void Desktop::key(const std::string& type, int code, int lockStates) {
  // Carries the copied text out of the locked block, so that the handler runs without m_mutex and
  // may call back into this object.
  std::string copied;
  bool copy = false;
  {
    std::lock_guard lock(m_mutex);
    const bool press = type == "press";
    if (!press && type != "release") return;
    switch (code) {
      // Modifiers follow both press and release and are not counted as typed keys. The two Shift
      // keys have separate flags, so letting go of one keeps the other in force.
      case 0x2A: m_shiftLeft = press; return;
      case 0x36: m_shiftRight = press; return;
      case 0x1D:
      case 0xE01D: m_ctrl = press; return;
      default: break;
    }
    if (!press) return;
    ++m_keysTyped;
    const bool shift = m_shiftLeft || m_shiftRight;
    // While Ctrl is held, keys other than V and C are counted but type nothing.
    if (m_ctrl) {
      if (code == 0x2F) {  // Ctrl+V: paste into the Name box
        for (char c : m_clipboard) {
          if (m_name.size() >= std::size_t(layout::kMaxNameLength)) break;
          // Drops control characters such as line breaks. The cast keeps bytes above 0x7F from
          // looking negative, and so being dropped, where char is signed.
          if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) m_name += c;
        }
        ++m_version;
      } else if (code == 0x2E) {  // Ctrl+C: copy the Name box
        m_clipboard = m_name;
        copied = m_name;
        copy = true;
      }
    } else if (code == 0x0E) {  // Backspace
      if (!m_name.empty()) {
        m_name.pop_back();
        ++m_version;
      }
    } else if (code == 0x1C || code == 0xE01C) {  // Enter, keypad Enter
      // The name stays in the box after Enter. Only the newest 100 greetings are kept.
      m_greetings.push_back("Hello, " + m_name);
      if (m_greetings.size() > 100) m_greetings.erase(m_greetings.begin());
      ++m_version;
    } else {
      // Caps Lock turns letters the other way; Shift alone decides for the rest.
      const char plain = charForScanCode(code, false);
      // With Caps Lock on, 'a' becomes 'A' and Shift+'a' stays 'a', while '1' is still '1'.
      const bool letter = plain >= 'a' && plain <= 'z';
      const char c = charForScanCode(code, letter && (lockStates & 1) ? !shift : shift);
      if (c && m_name.size() < std::size_t(layout::kMaxNameLength)) {
        m_name += c;
        ++m_version;
      }
    }
  }
  if (copy) {
    std::function<void(const std::string&)> handler;
    {
      std::lock_guard lock(m_mutex);
      // Copied under the lock, so setCopyHandler() may replace the handler while this copy runs.
      handler = m_copyHandler;
    }
    if (handler) handler(copied);
  }
}

// Forgets held buttons and modifiers, so a release that never arrives cannot leave Ctrl or Shift
// stuck. The version stays as it is, because none of this is drawn.
void Desktop::releaseAll() {
  std::lock_guard lock(m_mutex);
  m_buttons = 0;
  m_pressedInButton = m_pressedInCheck = false;
  m_shiftLeft = m_shiftRight = m_ctrl = false;
}

// Does not call the copy handler, so text set from outside is not sent back as a copy made here.
void Desktop::setClipboard(const std::string& text) {
  std::lock_guard lock(m_mutex);
  m_clipboard = text;
}

void Desktop::setCopyHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(m_mutex);
  m_copyHandler = std::move(handler);
}

std::vector<MoveRecord> Desktop::drainMoves() {
  std::lock_guard lock(m_mutex);
  std::vector<MoveRecord> out;
  // The swap empties the log in one step under the lock, so each record is handed out once.
  out.swap(m_moveLog);
  return out;
}

// Everything is read under one lock, so the values belong to the same moment. The rectangles let a
// caller aim input at the widgets.
nlohmann::json Desktop::state() const {
  using nlohmann::json;
  auto rect = [](const layout::Rect& r) { return json{{"x", r.x}, {"y", r.y}, {"width", r.w}, {"height", r.h}}; };
  std::lock_guard lock(m_mutex);
  return json{
      {"width", m_width},
      {"height", m_height},
      {"buttonLabel",
       m_pressCount == 0 ? std::string(layout::kButtonLabel) : "Pressed " + std::to_string(m_pressCount)},
      {"pressCount", m_pressCount},
      {"name", m_name},
      {"greetings", m_greetings},
      {"remember", m_remember},
      {"listScroll", m_scroll},
      {"clipboard", m_clipboard},
      {"pointer", {{"x", m_pointerX}, {"y", m_pointerY}, {"buttons", m_buttons}}},
      {"counters", {{"moves", m_moves}, {"clicks", m_clicks}, {"keys", m_keysTyped}, {"wheel", m_wheelEvents}}},
      {"layout",
       {{"window", rect(layout::kWindow)},
        {"button", rect(layout::kButton)},
        {"textBox", rect(layout::kTextBox)},
        {"greetings", rect(layout::kGreetings)},
        {"checkBox", rect(layout::kCheckClickArea)},
        {"list", rect(layout::kList)},
        {"clock",
         {{"x", m_width - layout::kClockWidth},
          {"y", m_height - layout::kTaskBarHeight},
          {"width", layout::kClockWidth},
          {"height", layout::kTaskBarHeight}}}}},
  };
}

// Reads only the View and the fixed size, never the live state, and so needs no m_mutex.
void Desktop::renderBase(const View& v, std::vector<unsigned char>& out) const {
  QImage img(m_width, m_height, QImage::Format_RGB32);
  img.fill(QColor(0x8c, 0x8c, 0x8c));
  {
    // The painter lives in this inner block so that it has finished before the pixels are read for
    // the conversion.
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Widgets are flat fields without outlines: text recognition takes framed text for pictures.
    const QColor ink(0x10, 0x10, 0x10), paper(0xf0, 0xf0, 0xf0), line(0x40, 0x40, 0x40);
    // Task bar with the clock.
    const QRect bar(0, m_height - layout::kTaskBarHeight, m_width, layout::kTaskBarHeight);
    p.fillRect(bar, QColor(0xe6, 0xe6, 0xe6));
    p.setPen(ink);
    p.setFont(font(26, true));
    p.drawText(QRect(m_width - layout::kClockWidth, bar.y(), layout::kClockWidth - 16, bar.height()),
               Qt::AlignVCenter | Qt::AlignRight, QString::fromStdString(v.clock));
    // The window.
    p.fillRect(qrect(layout::kWindow), paper);
    p.fillRect(qrect(layout::kTitleBar), QColor(0xdc, 0xdc, 0xdc));
    p.setPen(QPen(line, 2));
    p.drawRect(qrect(layout::kWindow));
    p.setPen(ink);
    p.setFont(font(28, true));
    p.drawText(qrect(layout::kTitleBar).adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromLatin1(layout::kWindowTitle));
    p.setFont(font(52, true));
    p.drawText(qrect(layout::kHeadingText), Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(layout::kHeading));
    p.setFont(font(32));
    p.drawText(qrect(layout::kBodyLarge), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("This screen is drawn by the host engine stand-in."));
    p.setFont(font(26));
    p.drawText(qrect(layout::kBodyMedium), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Press the button, type your name and press Enter."));
    p.setFont(font(20));
    p.drawText(qrect(layout::kBodySmall), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("The wheel scrolls the list; the clock below changes every second."));
    // Button.
    p.fillRect(qrect(layout::kButton), QColor(0xdc, 0xdc, 0xdc));
    p.setPen(ink);
    p.setFont(font(32, true));
    const QString label =
        v.pressCount == 0 ? QString::fromLatin1(layout::kButtonLabel) : QStringLiteral("Pressed %1").arg(v.pressCount);
    p.drawText(qrect(layout::kButton), Qt::AlignCenter, label);
    // Name box.
    p.setFont(font(32));
    p.drawText(qrect(layout::kNameLabelText), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromLatin1(layout::kNameLabel));
    p.fillRect(qrect(layout::kTextBox), Qt::white);
    p.setPen(ink);
    // The bar after the name is the text cursor; it is drawn at all times.
    p.drawText(qrect(layout::kTextBox).adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(v.name) + QLatin1Char('|'));
    // The last greetings, oldest first.
    const std::size_t first = v.greetings.size() > std::size_t(layout::kGreetingLines)
                                  ? v.greetings.size() - std::size_t(layout::kGreetingLines)
                                  : 0;
    for (std::size_t i = first; i < v.greetings.size(); ++i) {
      // Rows count from the first greeting shown, so the newest is at the bottom. If five lines
      // fitted, seven greetings would start at index 2.
      const int row = int(i - first);
      p.drawText(QRect(layout::kGreetings.x, layout::kGreetings.y + row * layout::kGreetingLineHeight,
                       layout::kGreetings.w, layout::kGreetingLineHeight),
                 Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(v.greetings[i]));
    }
    // Check box.
    p.fillRect(qrect(layout::kCheckBox), Qt::white);
    p.setPen(QPen(line, 3));
    // Drawn 2 pixels inside, so the 3 pixel line stays within the box.
    p.drawRect(qrect(layout::kCheckBox).adjusted(2, 2, -2, -2));
    if (v.remember) {
      p.setPen(QPen(ink, 5));
      const QRect b = qrect(layout::kCheckBox);
      p.drawLine(b.x() + 9, b.y() + 22, b.x() + 18, b.y() + 33);
      p.drawLine(b.x() + 18, b.y() + 33, b.x() + 36, b.y() + 10);
    }
    p.setPen(ink);
    p.setFont(font(32));
    p.drawText(QRect(layout::kCheckBox.x + 58, layout::kCheckBox.y, 280, layout::kCheckBox.h),
               Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(layout::kCheckLabel));
    // The list.
    p.fillRect(qrect(layout::kList), Qt::white);
    p.setPen(ink);
    p.setFont(font(28));
    const int visible = layout::kList.h / layout::kListLineHeight;
    // Uses the same row count as the wheel code, so at full scroll the last row shows exactly item
    // kListItems.
    for (int i = 0; i < visible; ++i)
      p.drawText(QRect(layout::kList.x + 12, layout::kList.y + i * layout::kListLineHeight, layout::kList.w - 24,
                       layout::kListLineHeight),
                 Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Item %1").arg(v.scroll + i + 1));
  }
  const int w = m_width, h = m_height, cw = (w + 1) / 2;
  // One full-size plane and two of quarter size. For 1280x720 that is 921600 + 2 * 230400 =
  // 1382400 bytes.
  out.resize(std::size_t(w) * h + 2 * std::size_t(cw) * (h / 2));
  unsigned char* y = out.data();
  unsigned char* u = y + std::size_t(w) * h;
  unsigned char* vv = u + std::size_t(cw) * (h / 2);
  // Format_RGB32 has the byte order libyuv calls ARGB. The image's own line length is passed
  // because rows may be padded.
  libyuv::ARGBToI420(img.constBits(), int(img.bytesPerLine()), y, w, u, cw, vv, cw, w, h);
}

// The picture holds no pointer: the cursor travels as its own image (cursorShapeChanged) and
// the viewer draws it, so a frame changes only with what the desk shows.
std::shared_ptr<const I420Frame> Desktop::frame() {
  // Held throughout, so callers take turns and the base version, base clock and stored frame need
  // no other lock.
  std::lock_guard render(m_renderMutex);
  View view;
  std::uint64_t version;
  const std::string clock = clockText();
  {
    std::lock_guard lock(m_mutex);
    version = m_version;
    // Copies the state only when a redraw is due, and holds m_mutex no longer than the copying
    // takes.
    if (version != m_baseVersion || clock != m_baseClock) {
      view.pressCount = m_pressCount;
      view.name = m_name;
      view.greetings = m_greetings;
      view.remember = m_remember;
      view.scroll = m_scroll;
    }
  }
  const bool baseChanged = version != m_baseVersion || clock != m_baseClock;
  if (baseChanged || !m_frame) {
    view.clock = clock;
    auto f = std::make_shared<I420Frame>();
    f->width = std::uint32_t(m_width);
    f->height = std::uint32_t(m_height);
    renderBase(view, f->data);  // a new object: a frame handed out is never written again
    // Stores the version that was copied, not the current one, so input arriving during the
    // drawing leaves m_version ahead and the next call draws again.
    m_baseVersion = version;
    m_baseClock = clock;
    m_frame = std::move(f);
  }
  // With nothing changed, callers get the same object as before.
  return m_frame;
}

}  // namespace tessaly::sim
