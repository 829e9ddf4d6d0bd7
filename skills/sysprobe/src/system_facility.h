#pragma once
// What sysprobe asks of the machine: one state object per call, filled by refresh_all and read
// afterwards. The Linux form reads /proc, statvfs and sysconf; tests put a fake in its place.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysprobe {

struct CpuInfo {
  std::string brand;
  float usage = 0;  // percent since the previous refresh
};

struct DiskInfo {
  std::string mount;
  std::string fs;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;          // as the system gives it; may be invalid UTF-8
  float cpu = 0;             // percent since the previous refresh
  std::uint64_t memory = 0;  // bytes
};

class SystemFacility {
 public:
  virtual ~SystemFacility() = default;
  // Memory and swap, the CPU list with usage, and the process table (usage since the previous
  // refresh, ended processes dropped).
  virtual void refresh_all() = 0;
  virtual std::optional<std::string> os_name() const = 0;
  virtual std::optional<std::string> os_version() const = 0;
  virtual std::optional<std::string> kernel_version() const = 0;
  virtual std::optional<std::string> host_name() const = 0;
  virtual std::vector<CpuInfo> cpus() const = 0;
  virtual std::uint64_t memory_total() const = 0;
  virtual std::uint64_t memory_available() const = 0;
  virtual std::uint64_t swap_total() const = 0;
  virtual std::uint64_t swap_used() const = 0;
  virtual std::uint64_t uptime_secs() const = 0;
  // Built afresh on each call, independent of the state.
  virtual std::vector<DiskInfo> disks() const = 0;
  // In table order.
  virtual std::vector<ProcessInfo> processes() const = 0;
};

// Where the Linux facility reads from; tests point it at a fake tree and clock.
struct ProcfsPaths {
  std::string proc = "/proc";
  std::string os_release = "/etc/os-release";
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

std::unique_ptr<SystemFacility> make_procfs_facility(ProcfsPaths paths = {});

}  // namespace sysprobe
