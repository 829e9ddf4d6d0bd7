#pragma once

// The local API's backend for the API benchmarks: every device answers, nothing connects. It
// uses the client manager it is given, or one of its own.

#include "api/ApiBackend.h"
#include "manager/engine/ClientManager.h"
#include "manager/engine/HostManager.h"

#include <memory>

namespace tessaly {

class BenchBackend : public ApiBackend {
public:
  explicit BenchBackend(ClientManager* clients = nullptr)
      : m_own(clients ? nullptr : std::make_unique<ClientManager>()), m_c(clients ? clients : m_own.get()) {}
  ClientManager* clientManager() const override { return m_c; }
  HostManager* hostManager() const override { return &m_h; }
  QString serverUrl() const override { return {}; }
  ProcessStatus::Status hostProcessStatus() const override { return ProcessStatus::Running; }
  ProcessStatus::Status clientProcessStatus() const override { return ProcessStatus::Running; }
  QString nextAccessCodeRefreshTime() const override { return {}; }
  void refreshAccessCode() override {}
  QString connectToRemoteHost(const QString& d, const QString&, const QString&) override { return d; }
  void disconnectFromRemoteHost(const QString&) override {}
  void showRemoteWindowForDevice(const QString&) override {}
  QString trustConfirmMode() const override { return QStringLiteral("manual"); }

private:
  std::unique_ptr<ClientManager> m_own;
  ClientManager* m_c;
  mutable HostManager m_h;
};

}  // namespace tessaly
