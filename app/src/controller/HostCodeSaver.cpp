#include "controller/HostCodeSaver.h"

#include <utility>

#include "core/LocalConfigCenter.h"
#include "infra/log/Log.h"
#include "manager/engine/HostManager.h"

namespace tessaly {

using enginejson::WarningLimit;

HostCodeSaver::HostCodeSaver(HostManager* host, core::LocalConfigCenter* config, Publish publish, QObject* parent)
    : QObject(parent), m_host(host), m_config(config), m_publisher(std::move(publish)) {
  m_turn.setSingleShot(true);
  m_turn.setInterval(0);
  connect(&m_turn, &QTimer::timeout, this, &HostCodeSaver::flush);
  connect(m_host, &HostManager::accessCodeChanged, this, &HostCodeSaver::onCodeChanged);
  connect(m_host, &HostManager::deviceSecretReady, this, &HostCodeSaver::onSecretReady);
}

HostCodeSaver::~HostCodeSaver() { flush(); }

void HostCodeSaver::onCodeChanged() {
  const QString code = m_host->accessCode();
  quint64 suppressed = 0;
  if (m_changeLines.allow(&suppressed))
    LOG_INFO("Host access code changed{}", WarningLimit::leftOut(suppressed, "access code changes"));
  if (code.isEmpty()) return;
  m_code = code;
  m_save = true;
  const QString id = m_host->deviceId();
  const QString secret = m_host->deviceSecret();
  if (!id.isEmpty() && !secret.isEmpty()) awaitPublish(id, code, secret);
  if (!m_turn.isActive()) m_turn.start();
}

void HostCodeSaver::onSecretReady() {
  const QString id = m_host->deviceId();
  const QString code = m_host->accessCode();
  if (id.isEmpty() || code.isEmpty()) return;
  quint64 suppressed = 0;
  if (m_secretLines.allow(&suppressed))
    LOG_INFO("device_secret ready, syncing initial access_code{}", WarningLimit::leftOut(suppressed, "device secrets"));
  awaitPublish(id, code, m_host->deviceSecret());
  if (!m_turn.isActive()) m_turn.start();
}

void HostCodeSaver::awaitPublish(const QString& deviceId, const QString& accessCode, const QString& deviceSecret) {
  m_publishId = deviceId;
  m_publishCode = accessCode;
  m_publishSecret = deviceSecret;
  m_publish = true;
}

void HostCodeSaver::flush() {
  m_turn.stop();
  if (m_save) {
    m_save = false;
    m_config->setSavedAccessCode(m_code);
    quint64 suppressed = 0;
    if (m_saveLines.allow(&suppressed))
      LOG_INFO("Host access code saved{}", WarningLimit::leftOut(suppressed, "saves"));
  }
  if (m_publish) {
    m_publish = false;
    const QString secret = std::exchange(m_publishSecret, QString());
    if (m_publisher) m_publisher(m_publishId, m_publishCode, secret);
  }
}

}  // namespace tessaly
