#pragma once

#include <QString>

namespace platform {

// Keeps a second copy of the application from running on the same data: an exclusive flock on
// "<key>.lock" in the folder given (the application passes its data folder, so the guard holds
// whatever the environment says of runtime folders), held for the whole run. The kernel drops
// the lock with the process, so a crashed copy never blocks the next start.
class SingleInstanceGuard {
public:
  enum class State { Acquired, HeldElsewhere, Unavailable };

  // folder empty: the user's runtime folder ($XDG_RUNTIME_DIR, else Qt's fallback).
  explicit SingleInstanceGuard(QString key, QString folder = {});
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // HeldElsewhere when another copy holds the guard; Unavailable when the lock file cannot be
  // opened or locked (something else in its place, a folder that cannot be written): it cannot
  // tell then whether another copy runs, and failure() says why.
  State acquire();
  QString lockFilePath() const { return m_path; }
  // Why the last acquire() gave Unavailable (the system's error text); empty otherwise.
  QString failure() const { return m_failure; }

private:
  QString m_path;
  QString m_failure;
  int m_fd = -1;
};

}  // namespace platform
