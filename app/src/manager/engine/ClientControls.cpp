#include "manager/engine/ClientControls.h"

#include <QJsonDocument>

#include <algorithm>

#include "infra/log/Log.h"
#include "manager/engine/ClientLink.h"
#include "manager/engine/EngineJson.h"

namespace tessaly {

using namespace enginejson;

bool ClientControls::canSend(const QString& deviceId, const char* warning) const {
  return m_link.readyOrWarn(warning) && m_link.hasConnection(deviceId);
}

bool ClientControls::sendAction(const QString& deviceId, const QString& action) {
  if (!canSend(deviceId, "Cannot send action: messaging not ready")) return false;
  LOG_INFO("Sending action '{}' for {}", action, deviceId);
  return m_link.sendToDevice(deviceId, "sendAction", {{QStringLiteral("action"), action}});
}

void ClientControls::togglePrivacyScreen(const QString& deviceId, bool enabled) {
  sendAction(deviceId, enabled ? QStringLiteral("enablePrivacyScreen") : QStringLiteral("disablePrivacyScreen"));
}

void ClientControls::selectDisplay(const QString& deviceId, int displayIndex) {
  if (!canSend(deviceId, "Cannot select display: messaging not ready")) return;
  LOG_INFO("Selecting display {} for {}", displayIndex, deviceId);
  m_link.sendToDevice(deviceId, "selectDisplay", {{QStringLiteral("displayId"), QString::number(displayIndex)}});
}

void ClientControls::setTargetFramerate(const QString& deviceId, int framerate) {
  if (!canSend(deviceId, "Cannot set framerate: messaging not ready")) return;
  const int limited = std::clamp(framerate, 1, 60);
  LOG_INFO("Setting target framerate for {}: {} FPS", deviceId, limited);
  m_link.sendToDevice(deviceId, "setFramerate", {{QStringLiteral("framerate"), limited}});
}

void ClientControls::setResolution(const QString& deviceId, int width, int height, int dpi) {
  if (!canSend(deviceId, "Cannot set resolution: messaging not ready")) return;
  if (width < 1 || width > 8192 || height < 1 || height > 8192) {
    LOG_WARN("Invalid resolution: {}x{}", width, height);
    return;
  }
  LOG_INFO("Setting resolution for {}: {}x{} @ {} DPI", deviceId, width, height, dpi);
  m_link.sendToDevice(
      deviceId, "setResolution",
      {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}, {QStringLiteral("dpi"), dpi}});
}

void ClientControls::setFramerateBoost(const QString& deviceId, bool enabled, int captureIntervalMs,
                                       int boostDurationMs) {
  if (!canSend(deviceId, "Cannot set framerate boost: messaging not ready")) return;
  const int interval = std::max(std::min(captureIntervalMs, 1000), 10);
  const int duration = std::max(std::min(boostDurationMs, 1000), 100);
  LOG_INFO("Setting framerate boost for {}: enabled={}, interval={}ms, duration={}ms", deviceId, enabled, interval,
           duration);
  m_link.sendToDevice(deviceId, "setFramerateBoost",
                      {{QStringLiteral("enabled"), enabled},
                       {QStringLiteral("captureIntervalMs"), interval},
                       {QStringLiteral("boostDurationMs"), duration}});
}

void ClientControls::setBitrate(const QString& deviceId, int minBitrateBps) {
  if (!canSend(deviceId, "Cannot set bitrate: messaging not ready")) return;
  if (minBitrateBps < 0) {
    LOG_WARN("Invalid bitrate: {} (must be >= 0)", minBitrateBps);
    return;
  }
  LOG_INFO("Setting bitrate for {}: {} MiB ({} bps)", deviceId, double(minBitrateBps) / 1048576.0, minBitrateBps);
  m_link.sendToDevice(deviceId, "setBitrate", {{QStringLiteral("minBitrateBps"), minBitrateBps}});
}

void ClientControls::setAudioEnabled(const QString& deviceId, bool enabled) {
  if (!canSend(deviceId, "Cannot set audio: messaging not ready")) return;
  LOG_INFO("Setting audio enabled for {}: {}", deviceId, enabled);
  m_link.sendToDevice(deviceId, "setAudioEnabled", {{QStringLiteral("enabled"), enabled}});
}

// The engine relays a virtual-display command to the host as a compact JSON text.
bool ClientControls::sendVirtualDisplayCommand(const QString& deviceId, const QJsonObject& command) {
  return m_link.sendToDevice(
      deviceId, "virtualDisplayCommand",
      {{QStringLiteral("data"), QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact))}});
}

void ClientControls::createVirtualDisplay(const QString& deviceId, int width, int height, int refreshRate) {
  if (!m_link.readyOrWarn("Cannot create virtual display: messaging not ready")) return;
  sendVirtualDisplayCommand(deviceId, {{QStringLiteral("action"), QStringLiteral("create")},
                                       {QStringLiteral("width"), width},
                                       {QStringLiteral("height"), height},
                                       {QStringLiteral("refreshRate"), refreshRate}});
}

void ClientControls::removeVirtualDisplay(const QString& deviceId, int index) {
  sendVirtualDisplayCommand(deviceId,
                            {{QStringLiteral("action"), QStringLiteral("remove")}, {QStringLiteral("index"), index}});
}

void ClientControls::removeAllVirtualDisplays(const QString& deviceId) {
  sendVirtualDisplayCommand(deviceId, {{QStringLiteral("action"), QStringLiteral("removeAll")}});
}

void ClientControls::queryVirtualDisplays(const QString& deviceId) {
  sendVirtualDisplayCommand(deviceId, {{QStringLiteral("action"), QStringLiteral("query")}});
}

void ClientControls::onResponse(const QJsonObject& m) {
  if (flag(m, QLatin1String("success"))) return;
  LOG_WARN("{} failed: {}", text(m, QLatin1String("type")), clip(text(m, QLatin1String("error"))));
}

}  // namespace tessaly
