#pragma once
// The rendezvous folder stands for the signaling server: a host stand-in registers its device ID
// there as the listening socket "<folder>/<device ID>.sock", and a client stand-in finds a host by
// its device ID there. The folder is $TESSALY_RENDEZVOUS_DIR, else /tmp/tessaly-rendezvous-<uid>,
// the same for every instance of the user on this machine whatever its HOME and XDG folders; it
// is created 0700 and refused when another user owns it or others may write to it.

#include <string>

namespace tessaly::sim {

std::string rendezvousDir();
// A device ID usable as a file name: 1 to 64 of [0-9A-Za-z_-].
bool validDeviceId(const std::string& id);

struct Registration {
  int listener = -1;
  std::string path;
  unsigned long inode = 0;  // of the socket file, to remove only our own
  std::string error;        // empty on success
};

// Creates the folder when needed and listens as the device; a live registration of the same ID
// is an error ("in use"), a stale one is replaced.
Registration registerDevice(const std::string& deviceId);
// Removes the registration (only when the socket there is still ours) and closes the listener.
void unregisterDevice(Registration& registration);

// Connects to the host registered as the device; -1 when none is there (error says why).
int connectToDevice(const std::string& deviceId, std::string& error);

}  // namespace tessaly::sim
