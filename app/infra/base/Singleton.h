#pragma once

namespace base {

// Base of the process-wide services. Each service is created on first use through instance()
// and lives until the process ends; it is never deleted by the program. Every first use happens
// on the GUI thread during start-up, so creation takes no lock. A QObject service derives from
// QObject first and from Singleton<T> second, and is created without a parent.
template <typename T>
class Singleton {
public:
  virtual ~Singleton() = default;

  static T* instance() {
    if (!s_instance) s_instance = new T();
    return s_instance;
  }
  // The instance if it was created, else null; never creates it.
  static T* existing() { return s_instance; }

protected:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

private:
  static inline T* s_instance = nullptr;
};

}  // namespace base
