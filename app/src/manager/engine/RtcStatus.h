#pragma once

#include <QObject>

namespace tessaly {

// State of one outgoing peer connection; the client engine's texts "disconnected",
// "connecting", "connected" and "failed" map to it one to one.
class RtcStatus {
  Q_GADGET

public:
  enum Status { Disconnected = 0, Connecting = 1, Connected = 2, Failed = 3 };
  Q_ENUM(Status)
};

}  // namespace tessaly
