#pragma once

#include <QJsonObject>

#include <functional>
#include <memory>

namespace tessaly {

class ApiArgs;
class ApiBackend;

// The screen-reading methods of the local API (screenshot, screen text, UI state), provided by
// the screen-reading module. The method table decodes each request by its row and checks the
// row's required parameters before it calls in. screenshot runs on the GUI thread, every other
// method on the API's worker pool. Replies are built with api::success / api::error.
class ScreenReading {
public:
  virtual ~ScreenReading() = default;

  // Posted to the GUI thread once, at the first event-loop turn after the handler is made.
  virtual void initialize() {}
  // The API server is stopping (GUI thread): end every wait now; the server then waits for its
  // workers to finish, so a worker must never block on the GUI thread.
  virtual void cancelWaits() {}
  // The server starts (again): requests are served.
  virtual void reopenWaits() {}

  virtual QJsonObject screenshot(const ApiArgs& args) = 0;
  virtual QJsonObject getScreenText(const ApiArgs& args) = 0;
  virtual QJsonObject findElement(const ApiArgs& args) = 0;
  virtual QJsonObject clickText(const ApiArgs& args) = 0;
  virtual QJsonObject getUiState(const ApiArgs& args) = 0;
  virtual QJsonObject waitForText(const ApiArgs& args) = 0;
  virtual QJsonObject assertTextPresent(const ApiArgs& args) = 0;
  virtual QJsonObject verifyActionResult(const ApiArgs& args) = 0;
  virtual QJsonObject screenDiffSummary(const ApiArgs& args) = 0;
  virtual QJsonObject assertScreenState(const ApiArgs& args) = 0;
};

// Makes the screen reading of one API handler over that handler's backend; given to the API
// server (and by it to its handler) when it is made. Without one the screen methods answer that
// screen reading is not available.
using ScreenReadingFactory = std::function<std::unique_ptr<ScreenReading>(ApiBackend& backend)>;

}  // namespace tessaly
