#pragma once

namespace tessaly {

// Installs the accessibility factory of the application's Qt Quick items, before the first
// window: the same interfaces as Qt's own, but a disabled item is reported disabled, and a
// password field gives no text (neither its value nor a text interface) to any program on the
// accessibility bus; such a field is named by its `accessibleName` property (Qt's own
// Accessible.name reads empty on a password field). A pop-up's frame, which QML cannot name,
// takes the pop-up's `accessibleName` property.
void installAccessibleItems();

}  // namespace tessaly
