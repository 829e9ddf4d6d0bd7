#pragma once

#include <QJsonObject>
#include <QString>

namespace tessaly {

class ClientLink;

// Session controls of a remote session: actions (such as the attention sequence or the privacy
// screen), the display shown, frame rate, resolution, bitrate, audio, and the host's virtual
// displays. Values out of range are limited or refused here, before anything is sent; a device
// with no connection, or an engine that is not ready, sends nothing. GUI thread only.
class ClientControls {
public:
  explicit ClientControls(ClientLink& link) : m_link(link) {}

  void sendAction(const QString& deviceId, const QString& action);
  void togglePrivacyScreen(const QString& deviceId, bool enabled);
  void selectDisplay(const QString& deviceId, int displayIndex);
  void setTargetFramerate(const QString& deviceId, int framerate);
  void setResolution(const QString& deviceId, int width, int height, int dpi);
  void setFramerateBoost(const QString& deviceId, bool enabled, int captureIntervalMs, int boostDurationMs);
  void setBitrate(const QString& deviceId, int minBitrateBps);
  void setAudioEnabled(const QString& deviceId, bool enabled);

  void createVirtualDisplay(const QString& deviceId, int width, int height, int refreshRate);
  void removeVirtualDisplay(const QString& deviceId, int index);
  void removeAllVirtualDisplays(const QString& deviceId);
  void queryVirtualDisplays(const QString& deviceId);

  // The engine's reply to a control (set...Response): only a failure is worth a line.
  static void onResponse(const QJsonObject& m);

private:
  // Ready (else the warning) and connected: the guard of every control but the virtual displays'.
  bool canSend(const QString& deviceId, const char* warning) const;
  bool sendVirtualDisplayCommand(const QString& deviceId, const QJsonObject& command);

  ClientLink& m_link;
};

}  // namespace tessaly
