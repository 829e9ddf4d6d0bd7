// The screenshot, keyboard, clipboard and mouse tools. The acting ones answer a fixed sentence
// and hand the chain their step arguments; coordinates and wheel deltas go out whole.
#include "tools/handlers.h"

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

awaitable<ToolReply> screenshot(const ToolContext& c, const r::ScreenshotParam& p) {
  json params = {{"deviceId", p.device_id}, {"format", p.format.value_or("jpeg")}, {"quality", p.quality.value_or(80)}};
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
  return act(c, "keyboardType", json{{"deviceId", p.device_id}, {"text", p.text}}, "Typed: " + p.text,
             json{{"text", p.text}});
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
  const std::string button = p.button.value_or("left");
  return act(c, "mouseClick", json{{"button", button}, {"deviceId", p.device_id}, {"x", x}, {"y", y}},
             "Clicked at " + point(x, y), json{{"button", button}, {"x", x}, {"y", y}});
}

awaitable<ToolReply> mouse_double_click(const ToolContext& c, const r::MousePositionParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  return act(c, "mouseDoubleClick", json{{"deviceId", p.device_id}, {"x", x}, {"y", y}},
             "Double-clicked at " + point(x, y), json{{"x", x}, {"y", y}});
}

awaitable<ToolReply> mouse_move(const ToolContext& c, const r::MousePositionParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  return act(c, "mouseMove", json{{"deviceId", p.device_id}, {"x", x}, {"y", y}}, "Moved to " + point(x, y),
             json{{"x", x}, {"y", y}});
}

awaitable<ToolReply> mouse_scroll(const ToolContext& c, const r::MouseScrollParam& p) {
  const double x = whole(p.x), y = whole(p.y);
  const double dx = whole(p.delta_x.value_or(0)), dy = whole(p.delta_y.value_or(0));
  return act(c, "mouseScroll", json{{"deltaX", dx}, {"deltaY", dy}, {"deviceId", p.device_id}, {"x", x}, {"y", y}},
             "Scrolled", json{{"delta_x", dx}, {"delta_y", dy}, {"x", x}, {"y", y}});
}

awaitable<ToolReply> mouse_drag(const ToolContext& c, const r::MouseDragParam& p) {
  const double sx = whole(p.start_x), sy = whole(p.start_y), ex = whole(p.end_x), ey = whole(p.end_y);
  return act(c, "mouseDrag",
             json{{"button", p.button.value_or("left")},
                  {"deviceId", p.device_id},
                  {"endX", ex},
                  {"endY", ey},
                  {"startX", sx},
                  {"startY", sy}},
             "Dragged from " + point(sx, sy) + " to " + point(ex, ey),
             json{{"end_x", ex}, {"end_y", ey}, {"start_x", sx}, {"start_y", sy}});
}

}  // namespace tessaly::mcp::tools
