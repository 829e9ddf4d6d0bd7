#pragma once
// The screen-reading API methods as functions of their parameters: each takes the request's
// parameters as decoded by its method row (which has already refused missing required ones) and
// answers the reply, {"result": {...}} or {"error": {"code", "message"}}.
// screenshot runs on the GUI thread; the others block on recognition and belong on worker threads.

#include <QJsonObject>

#include "api/ApiArgs.h"
#include "api/screen/ScreenRead.h"

namespace tessaly::screen {

QJsonObject screenshot(const ScreenContext& context, const ApiArgs& args);
QJsonObject getScreenText(const ScreenContext& context, const ApiArgs& args);
QJsonObject findElement(const ScreenContext& context, const ApiArgs& args);
QJsonObject clickText(const ScreenContext& context, const ApiArgs& args);

// The button code of a button name, as mouseClick reads it: "right" 2, "middle" 4, else 1 (left).
int buttonCode(const QString& name);

}  // namespace tessaly::screen
