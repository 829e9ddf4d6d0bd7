#pragma once

#include <QString>

namespace platform {

// The engine's host service as the application sees it: whether it runs, and the names of its
// two sockets. The service serves "<base>_in" (the application writes) and "<base>_out" (the
// application reads) for the login session of the desktop user.
class HostService {
public:
  virtual ~HostService() = default;

  virtual bool isRunning() = 0;
  // "tessaly_host_<session>"
  virtual QString baseName() const = 0;
  // Local-socket server names (full paths here) of the two sockets.
  virtual QString writePipeName() const = 0;
  virtual QString readPipeName() const = 0;
  // True when the process at the other end of a connected socket may be trusted with the
  // host's traffic (it carries the API key and TURN credentials). error says why not.
  virtual bool isTrustedPeer(qintptr socketDescriptor, QString* error) const = 0;
};

// Linux form: Unix-domain sockets in the user's runtime folder (owner-only), named after the
// login session ($XDG_SESSION_ID, else the uid). The service "runs" when its "_in" socket
// listens (the probe never blocks, also when the service's queue is full); a peer is trusted
// when SO_PEERCRED names this user or root.
class UnixHostService : public HostService {
public:
  // Empty arguments take the defaults: the runtime folder and the session id.
  explicit UnixHostService(QString socketDir = {}, QString sessionId = {});

  static QString defaultSessionId();
  static QString defaultSocketDir();

  bool isRunning() override;
  QString baseName() const override;
  QString writePipeName() const override;
  QString readPipeName() const override;
  bool isTrustedPeer(qintptr socketDescriptor, QString* error) const override;

  // The uid of a connected Unix socket's peer; -1 when it cannot be read.
  static qint64 peerUid(qintptr socketDescriptor);

private:
  QString m_dir;
  QString m_session;
};

}  // namespace platform
