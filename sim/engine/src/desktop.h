#pragma once
// The host stand-in's screen: a synthetic desktop it draws itself (layout in desktop_layout.h).
// Input and clipboard messages act on it; frame() gives the current picture as tight I420.
// Thread-safe: sessions read frames and feed input from their own threads. Drawing needs a
// QGuiApplication (offscreen platform) to exist in the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tessaly::sim {

struct I420Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<unsigned char> data;  // Y (width x height), then U and V ((width+1)/2 x height/2 each)
};

// One pointer move as the desktop received it: position and CLOCK_MONOTONIC time in ns.
struct MoveRecord {
  int x;
  int y;
  std::int64_t atNs;
};

class Desktop {
public:
  // Sizes are made even and kept within 64x64 .. 3840x2160.
  Desktop(int width, int height);

  int width() const { return m_width; }
  int height() const { return m_height; }

  // eventType "move", "press", "release", "wheel"; button 1 left, 2 right, 4 middle.
  void mouse(const std::string& eventType, int x, int y, int button, int wheelDeltaX, int wheelDeltaY);
  // eventType "press" or "release"; scanCode a PC set-1 make code, 0xE000 | code for extended keys;
  // lockStates bit 0 Caps Lock.
  void key(const std::string& eventType, int scanCode, int lockStates);
  // Releases held buttons and keys, as when the viewer lost focus.
  void releaseAll();
  void setClipboard(const std::string& text);
  // Called (outside the desktop's lock) with the text that Ctrl+C copied.
  void setCopyHandler(std::function<void(const std::string&)> handler);

  // The current picture, without a pointer; the same object while nothing visible changed.
  std::shared_ptr<const I420Frame> frame();
  // Everything tests look at: widget states, pointer, counters and the layout.
  nlohmann::json state() const;
  // The moves received since the last call (kept up to 1,000,000).
  std::vector<MoveRecord> drainMoves();

  // Characters a set-1 make code types, without and with Shift; 0 when none.
  static char charForScanCode(int scanCode, bool shift);

private:
  struct View {  // what the picture shows, copied out of the state for drawing
    int pressCount = 0;
    std::string name;
    std::vector<std::string> greetings;
    bool remember = false;
    int scroll = 0;
    std::string clock;
  };
  void renderBase(const View& view, std::vector<unsigned char>& out) const;

  int m_width;
  int m_height;

  mutable std::mutex m_mutex;  // guards the state below
  int m_pointerX = 0;
  int m_pointerY = 0;
  int m_buttons = 0;
  bool m_pressedInButton = false;
  bool m_pressedInCheck = false;
  bool m_shiftLeft = false, m_shiftRight = false, m_ctrl = false;
  int m_pressCount = 0;
  std::string m_name;
  std::vector<std::string> m_greetings;  // every line entered; the last three are shown
  bool m_remember = false;
  int m_scroll = 0;
  std::string m_clipboard;
  long m_keysTyped = 0;
  long m_moves = 0;
  long m_clicks = 0;
  long m_wheelEvents = 0;
  std::uint64_t m_version = 1;  // grows with every visible change but the pointer
  std::vector<MoveRecord> m_moveLog;
  std::function<void(const std::string&)> m_copyHandler;

  std::mutex m_renderMutex;  // one drawing at a time; guards the caches below
  std::uint64_t m_baseVersion = 0;
  std::string m_baseClock;
  std::shared_ptr<const I420Frame> m_frame;
};

// The local time as the desktop's clock shows it ("HH:MM:SS").
std::string clockText();

}  // namespace tessaly::sim
