#pragma once

#include <QObject>

namespace tessaly {

// The state of one signalling connection as the status bar shows it.
class ServerStatus {
  Q_GADGET

public:
  enum Status : qint32 { Disconnected = 0, Connecting = 1, Connected = 2, Failed = 3, Reconnecting = 4 };
  Q_ENUM(Status)
};

}  // namespace tessaly
