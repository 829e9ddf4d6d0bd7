// The system-information facility on Linux: /proc for CPU, memory, uptime and processes,
// /proc/self/mounts with statvfs for disks, /etc/os-release and uname for the system's names.
#include "system_facility.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace sysprobe {

namespace {

std::string read_text(const std::string& path) {
  // The files of a process that has just exited fail to read (ESRCH), which the stream's buffer
  // reports by throwing, past any exception mask: such a file reads as empty, like a missing one.
  try {
    std::ifstream in(path, std::ios::binary);
    // Reads up to end of stream instead of asking for a size first, since /proc files report a
    // length of 0.
    return std::string((std::istreambuf_iterator<char>(in)), {});
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// Parses the leading digits and stops at the first other character. Empty text, text that starts
// with a non-digit and a value too large for 64 bits all give 0, because from_chars then leaves v
// untouched.
std::uint64_t to_u64(std::string_view s) {
  std::uint64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// /proc/mounts writes space, tab, newline and backslash in paths as three-digit octal escapes.
std::string unescape_mount(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bounds check comes first, so a backslash near the end of the string never causes a read
    // past it.
    const auto octal = [&](std::size_t k) { return i + k < s.size() && s[i + k] >= '0' && s[i + k] <= '7'; };
    // Needs three octal digits; anything less is copied as it stands. "\040" becomes 0*64 + 4*8 +
    // 0 = 32, a space.
    if (s[i] == '\\' && octal(1) && octal(2) && octal(3)) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Running tick counters of one CPU. A single reading says nothing about current load; refresh_cpus
// works with the difference between two.
struct CpuTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};

// Keeps the last snapshot plus the raw counters needed to turn the next one into rates. CPU
// figures therefore need two refresh_all calls with time between them, while memory and uptime are
// complete after one. The disk and name getters read the system at the moment of the call and need
// no refresh.
class ProcfsFacility final : public SystemFacility {
 public:
  explicit ProcfsFacility(ProcfsPaths paths) : paths_(std::move(paths)) {}

  void refresh_all() override {
    const auto now = paths_.now();
    // The first refresh has no earlier time point, so elapsed is 0 and refresh_processes computes
    // no CPU rates.
    const double elapsed = last_refresh_ ? std::chrono::duration<double>(now - *last_refresh_).count() : 0.0;
    last_refresh_ = now;
    refresh_cpus();
    refresh_memory();
    refresh_processes(elapsed);
    const auto up = split_ws(read_text(paths_.proc + "/uptime"));
    // The first field is seconds since boot with a fraction, which the cast drops: "12345.67"
    // gives 12345.
    uptime_ = up.empty() ? 0 : static_cast<std::uint64_t>(std::strtod(up[0].c_str(), nullptr));
  }

  std::optional<std::string> os_name() const override { return os_release_field("NAME"); }
  std::optional<std::string> os_version() const override { return os_release_field("VERSION_ID"); }
  std::optional<std::string> kernel_version() const override {
    utsname u{};
    if (::uname(&u) != 0) return std::nullopt;
    return std::string(u.release);
  }
  std::optional<std::string> host_name() const override {
    // Zero-filled and passed with one byte less than its size, so the name is terminated even when
    // it gets truncated.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
  }
  std::vector<CpuInfo> cpus() const override { return cpus_; }
  std::uint64_t memory_total() const override { return mem_total_; }
  std::uint64_t memory_available() const override { return mem_available_; }
  std::uint64_t swap_total() const override { return swap_total_; }
  std::uint64_t swap_used() const override { return swap_used_; }
  std::uint64_t uptime_secs() const override { return uptime_; }

  std::vector<DiskInfo> disks() const override {
    std::vector<DiskInfo> list;
    std::set<std::string> seen;
    std::istringstream mounts(read_text(paths_.proc + "/self/mounts"));
    std::string line;
    while (std::getline(mounts, line)) {
      // Fields are device, mount point and filesystem type. The insert into seen stands last in
      // the test below, so lines rejected earlier are not recorded.
      const auto f = split_ws(line);
      // Block devices only (no proc, tmpfs, cgroup ...), each device once at its first mount.
      if (f.size() < 3 || !f[0].starts_with("/dev/") || !seen.insert(f[0]).second) continue;
      const std::string mount = unescape_mount(f[1]);
      struct statvfs st {};
      if (::statvfs(mount.c_str(), &st) != 0) continue;
      // Block counts are in units of f_frsize. Widening before the multiplication keeps large
      // disks from overflowing a narrower type: 262144 blocks of 4096 bytes make 1 GiB.
      const std::uint64_t total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      if (total == 0) continue;
      list.push_back({mount, f[2], total, static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize});
    }
    return list;
  }

  std::vector<ProcessInfo> processes() const override {
    std::vector<ProcessInfo> list;
    // The map is keyed by pid, so the list comes out in ascending pid order.
    for (const auto& [pid, p] : processes_) list.push_back(p.info);
    return list;
  }

 private:
  struct ProcessState {
    ProcessInfo info;
    // User plus system time used so far, kept as the baseline for the next refresh.
    std::uint64_t ticks = 0;
  };

  std::optional<std::string> os_release_field(std::string_view key) const {
    std::istringstream in(read_text(paths_.os_release));
    std::string line;
    while (std::getline(in, line)) {
      // Requiring '=' right after the key stops a key from matching a longer one that begins with
      // it, as VERSION would match VERSION_ID.
      if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
      std::string value = line.substr(key.size() + 1);
      // Strips one pair of matching quotes. The size test keeps a lone quote character from
      // counting as both ends.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    return std::nullopt;
  }

  void refresh_cpus() {
    std::string brand;
    std::istringstream info(read_text(paths_.proc + "/cpuinfo"));
    std::string line;
    while (std::getline(info, line)) {
      if (line.starts_with("model name")) {
        // Without a colon, npos + 1 wraps to 0 and the search is still valid; the next line then
        // discards its result.
        const auto value = line.find_first_not_of(" \t", line.find(':') + 1);
        if (line.find(':') != std::string::npos && value != std::string::npos) brand = line.substr(value);
        break;
      }
    }
    std::vector<CpuTimes> times;
    std::istringstream stat(read_text(paths_.proc + "/stat"));
    while (std::getline(stat, line)) {
      // "cpu0 user nice system idle iowait irq softirq steal guest guest_nice"; "cpu " is the sum.
      if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      const auto f = split_ws(line);
      CpuTimes t;
      // Stops after steal, the eighth value: the kernel already includes guest time in user and
      // nice, so adding those columns would count it twice.
      for (std::size_t i = 1; i < f.size() && i <= 8; ++i) t.total += to_u64(f[i]);
      // Idle and iowait both count as not busy. The size checks accept lines with fewer columns.
      if (f.size() > 4) t.idle += to_u64(f[4]);
      if (f.size() > 5) t.idle += to_u64(f[5]);
      times.push_back(t);
    }
    // Every CPU gets the first model name found and a usage of 0, which stands on the first
    // refresh because there is no earlier reading.
    cpus_.assign(times.size(), CpuInfo{brand, 0.0f});
    for (std::size_t i = 0; i < times.size() && i < cpu_times_.size(); ++i) {
      // Taking the minimum first makes a counter that went backwards yield 0 instead of wrapping
      // to a huge unsigned value.
      const std::uint64_t total = times[i].total - std::min(times[i].total, cpu_times_[i].total);
      const std::uint64_t idle = times[i].idle - std::min(times[i].idle, cpu_times_[i].idle);
      // No ticks passed means nothing to divide by, so usage stays 0. With total up by 200 and
      // idle by 150, usage is 100 * (1 - 150/200) = 25.
      if (total > 0)
        cpus_[i].usage =
            static_cast<float>(100.0 * (1.0 - static_cast<double>(std::min(idle, total)) / static_cast<double>(total)));
    }
    // Replaced only after the loop above has compared against the old readings.
    cpu_times_ = std::move(times);
  }

  void refresh_memory() {
    std::map<std::string, std::uint64_t> kb;
    std::istringstream in(read_text(paths_.proc + "/meminfo"));
    std::string line;
    while (std::getline(in, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const auto f = split_ws(line.substr(colon + 1));
      // The first word after the colon is the number; the unit behind it is ignored and the kB are
      // scaled to bytes below.
      if (!f.empty()) kb[line.substr(0, colon)] = to_u64(f[0]);
    }
    // Indexing the map with an absent name inserts 0, so a missing line or an unreadable file
    // reads as zero memory.
    mem_total_ = kb["MemTotal"] * 1024;
    mem_available_ = kb["MemAvailable"] * 1024;
    swap_total_ = kb["SwapTotal"] * 1024;
    swap_used_ = (kb["SwapTotal"] - std::min(kb["SwapTotal"], kb["SwapFree"])) * 1024;
  }

  void refresh_processes(double elapsed) {
    static const long ticks_per_sec = ::sysconf(_SC_CLK_TCK);
    static const long page_size = ::sysconf(_SC_PAGESIZE);
    // Built from scratch so that processes which have ended drop out, while processes_ still holds
    // the previous ticks for comparison.
    std::map<std::uint32_t, ProcessState> next;
    DIR* dir = ::opendir(paths_.proc.c_str());
    if (!dir) return;
    while (dirent* d = ::readdir(dir)) {
      std::uint32_t pid = 0;
      const std::string_view name = d->d_name;
      const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      // The whole name must be a number that fits a pid, which skips entries such as "self" and
      // "meminfo".
      if (ec != std::errc() || end != name.data() + name.size()) continue;
      const std::string base = paths_.proc + "/" + std::string(name);
      const std::string stat = read_text(base + "/stat");
      // "pid (comm) state ppid ...": comm may itself hold spaces and parentheses.
      const auto open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;  // ended meanwhile
      // Splitting starts after the last parenthesis, so index 0 is state, the third field of the
      // line; utime and stime, fields 14 and 15, land at 11 and 12.
      const auto fields = split_ws(std::string_view(stat).substr(close + 1));
      if (fields.size() < 13) continue;
      ProcessState p;
      p.info.pid = pid;
      p.info.name = stat.substr(open + 1, close - open - 1);
      p.ticks = to_u64(fields[11]) + to_u64(fields[12]);  // utime + stime
      const auto statm = split_ws(read_text(base + "/statm"));
      // The second statm value is resident memory in pages: 2560 pages of 4096 bytes are 10 MiB.
      if (statm.size() > 1) p.info.memory = to_u64(statm[1]) * static_cast<std::uint64_t>(page_size);
      // Fewer ticks than before means the pid now belongs to another process, so no rate is
      // computed, as for a pid not seen before.
      if (auto it = processes_.find(pid); it != processes_.end() && elapsed > 0 && p.ticks >= it->second.ticks) {
        // 100 means one CPU fully used, so a multithreaded process can exceed it: 30 ticks in 0.2
        // s at 100 ticks per second give 150.
        p.info.cpu = static_cast<float>(static_cast<double>(p.ticks - it->second.ticks) /
                                        (static_cast<double>(ticks_per_sec) * elapsed) * 100.0);
      }
      next.emplace(pid, std::move(p));
    }
    ::closedir(dir);
    processes_ = std::move(next);
  }

  ProcfsPaths paths_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;
  // Previous readings, matched to the new ones by position in refresh_cpus.
  std::vector<CpuTimes> cpu_times_;
  std::vector<CpuInfo> cpus_;
  std::map<std::uint32_t, ProcessState> processes_;
  std::uint64_t mem_total_ = 0, mem_available_ = 0, swap_total_ = 0, swap_used_ = 0, uptime_ = 0;
};

}  // namespace

std::unique_ptr<SystemFacility> make_procfs_facility(ProcfsPaths paths) {
  return std::make_unique<ProcfsFacility>(std::move(paths));
}

}  // namespace sysprobe
