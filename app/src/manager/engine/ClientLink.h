#pragma once

#include <QJsonObject>
#include <QString>

namespace tessaly {

// What the parts of the outgoing sessions (input, session controls, transfers) need of the
// session table that owns them: whether the client engine is ready, whether a device has a
// connection, and a message to that connection. Called on the GUI thread only.
class ClientLink {
public:
  virtual ~ClientLink() = default;
  virtual bool isReady() const = 0;
  virtual bool hasConnection(const QString& deviceId) const = 0;
  // Sends {type, connectionId, extra...} to the device's connection; false when not ready or
  // the device has no connection.
  virtual bool sendToDevice(const QString& deviceId, const char* type, QJsonObject extra) = 0;

  // True when the engine is ready; otherwise writes the warning (when given) and is false.
  bool readyOrWarn(const char* warning) const;
};

}  // namespace tessaly
