#pragma once

#include <QString>

namespace tessaly {

// What the cloud layer reads of this machine's host engine: its device ID (logout) and its device
// secret (publishing the access code). The host manager provides it; tests pass a fake.
class HostIdentity {
public:
  virtual ~HostIdentity() = default;
  virtual QString deviceId() const = 0;
  virtual QString deviceSecret() const = 0;
};

}  // namespace tessaly
