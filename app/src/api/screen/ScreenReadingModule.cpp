/*
 * Binds the screen methods to one client manager and owns what they share: the frame source, the
 * gate and the service for waits and assertions. Plain reads get the context and the others get
 * the service, which is built from that same context, so both kinds of request pass one gate.
 * Engine, cache and hasher are the process-wide objects and outlive the module.
 */
#include "api/screen/ScreenReadingModule.h"

#include <memory>

#include "api/ApiArgs.h"
#include "api/ApiBackend.h"
#include "api/ApiHandler.h"
#include "api/ScreenReading.h"
#include "api/screen/ScreenMethods.h"
#include "api/screen/UiStateService.h"

namespace tessaly {
namespace {

class ScreenReadingModule : public ScreenReading {
public:
  explicit ScreenReadingModule(ClientManager* manager)
      : m_source(manager),
        m_context{&m_source, &OcrEngine::instance(), &OcrResultCache::instance(), &FrameHasher::shared(), &m_gate},
        m_service(m_context) {}

  void initialize() override { initializeOcrEngine(); }
  // Wakes the waits sleeping in the service first, then closes the gate that new frame work has to
  // pass.
  void cancelWaits() override {
    m_service.cancelWaits();
    m_gate.close();
  }
  void reopenWaits() override { m_gate.reopen(); }

  QJsonObject screenshot(const ApiArgs& a) override { return screen::screenshot(m_context, a); }
  QJsonObject getScreenText(const ApiArgs& a) override { return screen::getScreenText(m_context, a); }
  QJsonObject findElement(const ApiArgs& a) override { return screen::findElement(m_context, a); }
  QJsonObject clickText(const ApiArgs& a) override { return screen::clickText(m_context, a); }
  QJsonObject getUiState(const ApiArgs& a) override { return screen::getUiState(m_service, a); }
  QJsonObject waitForText(const ApiArgs& a) override { return screen::waitForText(m_service, a); }
  QJsonObject assertTextPresent(const ApiArgs& a) override { return screen::assertTextPresent(m_service, a); }
  QJsonObject verifyActionResult(const ApiArgs& a) override { return screen::verifyActionResult(m_service, a); }
  QJsonObject screenDiffSummary(const ApiArgs& a) override { return screen::screenDiffSummary(m_service, a); }
  QJsonObject assertScreenState(const ApiArgs& a) override { return screen::assertScreenState(m_service, a); }

private:
  // Members are built in this order, whatever the initializer list says. The context points at the
  // source and the gate, and the service takes the context, so both have to come after what they
  // use.
  ClientManagerScreenSource m_source;
  FrameWorkGate m_gate;
  ScreenContext m_context;
  UiStateService m_service;
};

}  // namespace

ScreenReadingFactory screenReadingModule() {
  // The client manager is asked for when the factory is called, not when it is made.
  return [](ApiBackend& backend) -> std::unique_ptr<ScreenReading> {
    return std::make_unique<ScreenReadingModule>(backend.clientManager());
  };
}

}  // namespace tessaly
