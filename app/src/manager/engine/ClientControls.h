#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace tessaly {

class ClientLink;

// Session controls of a remote session: actions (such as the attention sequence or the privacy
// screen), the display shown, frame rate, resolution, bitrate, audio, and the host's virtual
// displays. Values out of range are limited or refused here, before anything is sent; a device
// with no connection, or an engine that is not ready, sends nothing. GUI thread only.
class ClientControls : public QObject {
  Q_OBJECT

public:
  explicit ClientControls(ClientLink& link, QObject* parent = nullptr) : QObject(parent), m_link(link) {}

  // false when the engine did not take it (no session, or the channel refused it).
  Q_INVOKABLE bool sendAction(const QString& deviceId, const QString& action);
  Q_INVOKABLE void togglePrivacyScreen(const QString& deviceId, bool enabled);
  Q_INVOKABLE void selectDisplay(const QString& deviceId, int displayIndex);
  Q_INVOKABLE void setTargetFramerate(const QString& deviceId, int framerate);
  Q_INVOKABLE void setResolution(const QString& deviceId, int width, int height, int dpi = 96);
  Q_INVOKABLE void setFramerateBoost(const QString& deviceId, bool enabled, int captureIntervalMs = 30,
                                     int boostDurationMs = 300);
  Q_INVOKABLE void setBitrate(const QString& deviceId, int minBitrateBps);
  Q_INVOKABLE void setAudioEnabled(const QString& deviceId, bool enabled);

  Q_INVOKABLE void createVirtualDisplay(const QString& deviceId, int width, int height, int refreshRate);
  Q_INVOKABLE void removeVirtualDisplay(const QString& deviceId, int index);
  Q_INVOKABLE void removeAllVirtualDisplays(const QString& deviceId);
  Q_INVOKABLE void queryVirtualDisplays(const QString& deviceId);

  // The engine's reply to a control (set...Response): only a failure is worth a line.
  static void onResponse(const QJsonObject& m);

private:
  // Ready (else the warning) and connected: the guard of every control but the virtual displays'.
  bool canSend(const QString& deviceId, const char* warning) const;
  bool sendVirtualDisplayCommand(const QString& deviceId, const QJsonObject& command);

  ClientLink& m_link;
};

}  // namespace tessaly
