#pragma once

#include <QObject>

namespace tessaly {

// State of one engine process, shared with QML and the local API.
class ProcessStatus {
  Q_GADGET

public:
  enum Status { NotStarted = 0, Starting = 1, Running = 2, Failed = 3, Restarting = 4 };
  Q_ENUM(Status)
};

// How the host engine is reached.
class HostLaunchMode {
  Q_GADGET

public:
  enum Mode { Unknown = 0, Service = 1, ChildProcess = 2 };
  Q_ENUM(Mode)
};

}  // namespace tessaly
