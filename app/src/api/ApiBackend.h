#pragma once

#include <QString>

#include "manager/engine/ProcessStatus.h"

namespace tessaly {

class ClientManager;
class HostManager;

// What the API handlers need of the application's main controller: the managers and the
// controller's own actions. The controller hands an implementation to the API server
// (ControllerApiBackend adapts the controller itself); tests give a small one of their own.
// Everything is called on the GUI thread, except clientManager() and trustConfirmMode(), which
// the waiting methods also call from the API's worker threads.
class ApiBackend {
public:
  virtual ~ApiBackend() = default;

  virtual ClientManager* clientManager() const = 0;
  virtual HostManager* hostManager() const = 0;
  // The configured signaling server address (empty when none is set).
  virtual QString serverUrl() const = 0;
  virtual ProcessStatus::Status hostProcessStatus() const = 0;
  virtual ProcessStatus::Status clientProcessStatus() const = 0;
  // The next automatic access-code refresh as "MM-dd HH:mm", or the translated "Never".
  virtual QString nextAccessCodeRefreshTime() const = 0;
  virtual void refreshAccessCode() = 0;
  // Starts the access-code check and the engine connection; returns the Device ID it started.
  virtual QString connectToRemoteHost(const QString& deviceId, const QString& accessCode, const QString& serverUrl) = 0;
  virtual void disconnectFromRemoteHost(const QString& deviceId) = 0;
  virtual void showRemoteWindowForDevice(const QString& deviceId) = 0;
  // The setting trustConfirmMode with the default "manual"; safe from any thread.
  virtual QString trustConfirmMode() const = 0;
};

// Adapts a controller that offers the members above under their own names (clientManager(),
// hostManager(), serverManager()->serverUrl(), hostProcessStatus(), clientProcessStatus(),
// nextAccessCodeRefreshTime(), refreshAccessCode(), connectToRemoteHost(...),
// disconnectFromRemoteHost(...), showRemoteWindowForDevice(...)); the trust mode is read
// through the given reader (the settings store).
template <typename Controller, typename ModeReader>
class ControllerApiBackend : public ApiBackend {
public:
  ControllerApiBackend(Controller* controller, ModeReader readMode) : m_c(controller), m_readMode(readMode) {}

  ClientManager* clientManager() const override { return m_c->clientManager(); }
  HostManager* hostManager() const override { return m_c->hostManager(); }
  QString serverUrl() const override { return m_c->serverManager() ? m_c->serverManager()->serverUrl() : QString(); }
  ProcessStatus::Status hostProcessStatus() const override { return m_c->hostProcessStatus(); }
  ProcessStatus::Status clientProcessStatus() const override { return m_c->clientProcessStatus(); }
  QString nextAccessCodeRefreshTime() const override { return m_c->nextAccessCodeRefreshTime(); }
  void refreshAccessCode() override { m_c->refreshAccessCode(); }
  QString connectToRemoteHost(const QString& deviceId, const QString& accessCode, const QString& serverUrl) override {
    return m_c->connectToRemoteHost(deviceId, accessCode, serverUrl);
  }
  void disconnectFromRemoteHost(const QString& deviceId) override { m_c->disconnectFromRemoteHost(deviceId); }
  void showRemoteWindowForDevice(const QString& deviceId) override { m_c->showRemoteWindowForDevice(deviceId); }
  QString trustConfirmMode() const override { return m_readMode(); }

private:
  Controller* m_c;
  ModeReader m_readMode;
};

}  // namespace tessaly
