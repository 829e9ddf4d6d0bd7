// The screenshot, keyboard, clipboard and mouse tools. The acting ones answer a fixed sentence
// and hand the chain their step arguments; coordinates and wheel deltas go out whole.
#include "tools/handlers.h"

#include "tessaly/common/json.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace tessaly::mcp::tools {

namespace {

// One acting request: the sentence and the step on success, "Error: ..." otherwise.
awaitable<ToolReply> act(const ToolContext& c, const char* method, json params, std::string sentence, json step) {
  auto reply = co_await c.request(method, std::move(params));
  if (!reply) co_return ToolReply::failed(reply.error());
  ToolReply out = ToolReply::of(std::move(sentence));
  out.step = std::move(step);
  co_return out;
}

std::string point(double x, double y) { return "(" + number_text(x) + ", " + number_text(y) + ")"; }

}  // namespace

// The application holds a coordinate or wheel delta in a 32-bit integer and would move a value
// beyond it to its end: such a value cannot be reached, so it is refused rather than reported
// as done where the pointer did not go.
std::optional<std::string> unreachable(std::initializer_list<std::pair<const char*, double>> values) {
  constexpr double kLowest = -2147483648.0, kHighest = 2147483647.0;
  for (const auto& [name, value] : values) {
    if (std::isfinite(value) && value >= kLowest && value <= kHighest) continue;
    return std::string(name) + " " + common::dump_compact(json(value)) + " is out of range (" + number_text(kLowest) +
           " to " + number_text(kHighest) + "); nothing was sent";
  }
  return std::nullopt;
}

awaitable<ToolReply> screenshot(const ToolContext& c, const r::ScreenshotParam& p) {
  // Member by member: an initializer list builds every pair as an array first and copies it in.
  json params = json::object();
  params["deviceId"] = p.device_id;
  params["format"] = p.format.value_or("jpeg");
  params["quality"] = p.quality.value_or(80);
  if (p.max_width) params["maxWidth"] = *p.max_width;
  return ask(c, "screenshot", std::move(params));
}

awaitable<ToolReply> get_screen_size(const ToolContext& c, const r::DeviceIdParam& p) {
  return ask(c, "getScreenSize", json{{"deviceId", p.device_id}});
}

awaitable<ToolReply> get_clipboard(const ToolContext& c, const r::DeviceIdParam& p) {
  return ask(c, "getClipboard", json{{"deviceId", p.device_id}});
}

awaitable<ToolReply> set_clipboard(const ToolContext& c, const r::SetClipboardParam& p) {
  return act(c, "setClipboard", json{{"deviceId", p.device_id}, {"text", p.text}}, "Clipboard set",
             json{{"text", p.text}});
}

awaitable<ToolReply> keyboard_type(const ToolContext& c, const r::KeyboardTypeParam& p) {
  // The answer echoes the text: one that could not be answered is refused before anything is typed.
  // "Typed: " and the text, escaped, between the quotes of the answer's text.
  const std::size_t escaped = answer_text_bytes(p.text) - 2;
  const std::size_t room = kMaxAnswerBytes - kAnswerEnvelopeBytes - 2 - 7;
  if (escaped > room) {
    co_return ToolReply::failed("the text is " + std::to_string(escaped) + " bytes as sent, more than the " +
                                std::to_string(room) +
                                " bytes a keyboard_type answer can echo; nothing was typed: send it in parts");
  }
  json params = {{"deviceId", p.device_id}, {"text", p.text}};
  json step = {{"text", p.text}};
  std::string sentence = "Typed: " + p.text;
  co_return co_await act(c, "keyboardType", std::move(params), std::move(sentence), std::move(step));
}

awaitable<ToolReply> keyboard_hotkey(const ToolContext& c, const r::KeyboardHotkeyParam& p) {
  std::string joined;
  for (const auto& key : p.keys) joined += (joined.empty() ? "" : "+") + key;
  const json keys = p.keys;
  return act(c, "keyboardHotkey", json{{"deviceId", p.device_id}, {"keys", keys}}, "Hotkey sent: " + joined,
             json{{"keys", keys}});
}

awaitable<ToolReply> key_press(const ToolContext& c, const r::KeyParam& p) {
  return act(c, "keyPress", json{{"deviceId", p.device_id}, {"key", p.key}}, "Key pressed: " + p.key,
             json{{"key", p.key}});
}

awaitable<ToolReply> key_release(const ToolContext& c, const r::KeyParam& p) {
  return act(c, "keyRelease", json{{"deviceId", p.device_id}, {"key", p.key}}, "Key released: " + p.key,
             json{{"key", p.key}});
}

awaitable<ToolReply> mouse_click(const ToolContext& c, const r::MouseClickParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  if (auto refused = unreachable({{"x", x}, {"y", y}})) co_return ToolReply::failed(*refused);
  const std::string button = p.button.value_or("left");
  json params = {{"button", button}, {"deviceId", p.device_id}, {"x", x}, {"y", y}};
  json step = {{"button", button}, {"x", x}, {"y", y}};
  co_return co_await act(c, "mouseClick", std::move(params), "Clicked at " + point(x, y), std::move(step));
}

awaitable<ToolReply> mouse_double_click(const ToolContext& c, const r::MousePositionParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  if (auto refused = unreachable({{"x", x}, {"y", y}})) co_return ToolReply::failed(*refused);
  json params = {{"deviceId", p.device_id}, {"x", x}, {"y", y}};
  json step = {{"x", x}, {"y", y}};
  co_return co_await act(c, "mouseDoubleClick", std::move(params), "Double-clicked at " + point(x, y), std::move(step));
}

awaitable<ToolReply> mouse_move(const ToolContext& c, const r::MousePositionParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  if (auto refused = unreachable({{"x", x}, {"y", y}})) co_return ToolReply::failed(*refused);
  json params = {{"deviceId", p.device_id}, {"x", x}, {"y", y}};
  json step = {{"x", x}, {"y", y}};
  co_return co_await act(c, "mouseMove", std::move(params), "Moved to " + point(x, y), std::move(step));
}

awaitable<ToolReply> mouse_scroll(const ToolContext& c, const r::MouseScrollParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  const double dx = whole(p.delta_x.value_or(0)), dy = whole(p.delta_y.value_or(0));
  if (auto refused = unreachable({{"x", x}, {"y", y}, {"delta_x", dx}, {"delta_y", dy}})) {
    co_return ToolReply::failed(*refused);
  }
  json params = {{"deltaX", dx}, {"deltaY", dy}, {"deviceId", p.device_id}, {"x", x}, {"y", y}};
  json step = {{"delta_x", dx}, {"delta_y", dy}, {"x", x}, {"y", y}};
  co_return co_await act(c, "mouseScroll", std::move(params), "Scrolled", std::move(step));
}

awaitable<ToolReply> mouse_drag(const ToolContext& c, const r::MouseDragParam& p) {
  const double sx = whole(p.start_x), sy = whole(p.start_y), ex = whole(p.end_x), ey = whole(p.end_y);
  if (auto refused = unreachable({{"start_x", sx}, {"start_y", sy}, {"end_x", ex}, {"end_y", ey}})) {
    co_return ToolReply::failed(*refused);
  }
  json params = {{"button", p.button.value_or("left")},
                 {"deviceId", p.device_id},
                 {"endX", ex},
                 {"endY", ey},
                 {"startX", sx},
                 {"startY", sy}};
  json step = {{"end_x", ex}, {"end_y", ey}, {"start_x", sx}, {"start_y", sy}};
  co_return co_await act(c, "mouseDrag", std::move(params), "Dragged from " + point(sx, sy) + " to " + point(ex, ey),
                         std::move(step));
}

}  // namespace tessaly::mcp::tools
