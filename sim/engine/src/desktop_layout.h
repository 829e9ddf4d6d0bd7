#pragma once
// The fixed layout of the host stand-in's synthetic desktop, in desktop pixels from the top-left
// corner. The window sits at the same place whatever the desktop's size (1280x800 and larger
// show all of it); tests click the centres of these rectangles. The host also reports the
// layout in its `standInQuery` answer.

namespace tessaly::sim::layout {

struct Rect {
  int x, y, w, h;
  constexpr bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  constexpr int centerX() const { return x + w / 2; }
  constexpr int centerY() const { return y + h / 2; }
};

inline constexpr const char* kWindowTitle = "Tessaly Test Desk";
inline constexpr const char* kHeading = "Welcome to the test desk";
inline constexpr const char* kButtonLabel = "Press me";  // then "Pressed 1", "Pressed 2", ...
inline constexpr const char* kNameLabel = "Name:";
inline constexpr const char* kCheckLabel = "Remember me";

inline constexpr Rect kWindow{160, 100, 1200, 780};
inline constexpr Rect kTitleBar{160, 100, 1200, 56};
inline constexpr Rect kHeadingText{200, 176, 1120, 72};
inline constexpr Rect kBodyLarge{200, 258, 1120, 44};   // 32 px text
inline constexpr Rect kBodyMedium{200, 310, 1120, 36};  // 26 px text
inline constexpr Rect kBodySmall{200, 354, 1120, 30};   // 20 px text
inline constexpr Rect kButton{200, 410, 280, 76};
inline constexpr Rect kNameLabelText{200, 520, 120, 64};
inline constexpr Rect kTextBox{330, 520, 600, 64};
inline constexpr Rect kGreetings{330, 596, 600, 150};  // up to three "Hello, <name>" lines, 50 px each
inline constexpr int kGreetingLineHeight = 50;
inline constexpr int kGreetingLines = 3;
inline constexpr Rect kCheckBox{200, 780, 44, 44};
inline constexpr Rect kCheckClickArea{200, 780, 320, 44};  // the box and its label
inline constexpr Rect kList{980, 410, 340, 200};           // "Item 1" ... "Item 50"; the wheel scrolls it
inline constexpr int kListLineHeight = 40;
inline constexpr int kListItems = 50;
inline constexpr int kTaskBarHeight = 48;  // along the bottom edge; the clock at its right end
inline constexpr int kClockWidth = 200;
inline constexpr int kMaxNameLength = 64;

}  // namespace tessaly::sim::layout
