#include "pipe_client.h"
#include "sysprobe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using mcp_server_common::testing::PipeClient;
using sysprobe::json;

namespace {

struct Figures {
  std::optional<std::string> os_name = "Linux", os_version = "12", kernel = "6.1.0", host = "box";
  std::vector<sysprobe::CpuInfo> cpus;
  std::uint64_t mem_total = 0, mem_available = 0, swap_total = 0, swap_used = 0, uptime = 0;
  std::vector<sysprobe::DiskInfo> disks;
  std::vector<sysprobe::ProcessInfo> processes;
  int refreshes = 0;
};

class FakeFacility : public sysprobe::SystemFacility {
 public:
  explicit FakeFacility(Figures& f) : f_(f) {}
  void refresh_all() override { ++f_.refreshes; }
  std::optional<std::string> os_name() const override { return f_.os_name; }
  std::optional<std::string> os_version() const override { return f_.os_version; }
  std::optional<std::string> kernel_version() const override { return f_.kernel; }
  std::optional<std::string> host_name() const override { return f_.host; }
  std::vector<sysprobe::CpuInfo> cpus() const override { return f_.cpus; }
  std::uint64_t memory_total() const override { return f_.mem_total; }
  std::uint64_t memory_available() const override { return f_.mem_available; }
  std::uint64_t swap_total() const override { return f_.swap_total; }
  std::uint64_t swap_used() const override { return f_.swap_used; }
  std::uint64_t uptime_secs() const override { return f_.uptime; }
  std::vector<sysprobe::DiskInfo> disks() const override { return f_.disks; }
  std::vector<sysprobe::ProcessInfo> processes() const override { return f_.processes; }

 private:
  Figures& f_;
};

struct Fixture {
  Figures figures;
  std::vector<std::chrono::milliseconds> sleeps;
  sysprobe::Probe probe{[this] { return std::make_unique<FakeFacility>(figures); },
                        [this](std::chrono::milliseconds d) { sleeps.push_back(d); }};
  json call(const std::string& tool, const json& arguments = json::object()) {
    auto r = sysprobe::handle_tool(probe, tool, arguments);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : json();
  }
};

std::string names(const json& result) {
  std::string out;
  for (const auto& p : result["processes"]) out += p["name"].get<std::string>() + " ";
  return out;
}

}  // namespace

TEST(Sysprobe, BuildsSystemInfoFromTwoSamples) {
  Fixture fx;
  constexpr std::uint64_t GiB = 1ull << 30;
  fx.figures.cpus = {{"Model X", 10.0f}, {"Model X", 20.5f}};  // mean 15.25: a tie, to the even digit
  fx.figures.mem_total = 16 * GiB;
  fx.figures.mem_available = 6 * GiB;
  fx.figures.swap_total = 2 * GiB;
  fx.figures.swap_used = GiB / 2;
  fx.figures.uptime = 25 * 3600 + 60 + 1;
  fx.figures.disks = {{"/", "ext4", 200 * GiB, 50 * GiB + GiB / 4}};
  const json info = fx.call("get_system_info", {{"ignored", 1}});
  EXPECT_EQ(info.dump(2), R"({
  "cpu": {
    "cores": 2,
    "model": "Model X",
    "usage_percent": "15.2"
  },
  "disks": [
    {
      "available_gb": 50.25,
      "fs": "ext4",
      "mount": "/",
      "total_gb": 200.0
    }
  ],
  "hostname": "box",
  "kernel": "6.1.0",
  "memory": {
    "total_mb": 16384,
    "usage_percent": "62.5",
    "used_mb": 10240
  },
  "os": "Linux 12",
  "swap": {
    "total_mb": 2048,
    "used_mb": 512
  },
  "uptime": "25h 1m"
})");
  EXPECT_EQ(fx.figures.refreshes, 2);
  EXPECT_EQ(fx.sleeps, std::vector<std::chrono::milliseconds>{sysprobe::kSampleInterval});

  // Nothing known: empty texts, zero figures, no division by a zero total.
  Fixture empty;
  empty.figures.os_version.reset();
  empty.figures.uptime = 59;
  const json none = empty.call("get_system_info");
  EXPECT_EQ(none["cpu"], (json{{"cores", 0}, {"model", ""}, {"usage_percent", "0.0"}}));
  EXPECT_EQ(none["memory"], (json{{"total_mb", 0}, {"usage_percent", "0.0"}, {"used_mb", 0}}));
  EXPECT_EQ(none["disks"], json::array());
  EXPECT_EQ(none["os"], "Linux ");
  EXPECT_EQ(none["uptime"], "0h 0m");
}

TEST(Sysprobe, WritesPercentTextsToTheNearestTenth) {
  const std::pair<double, const char*> table[] = {
      {62.5, "62.5"}, {0.25, "0.2"},    {0.75, "0.8"},   {0.05, "0.1"},    {0.04f, "0.0"},
      {-0.0, "0.0"},  {100.0, "100.0"}, {1e-300, "0.0"}, {99.96, "100.0"},
  };
  for (const auto& [value, text] : table) EXPECT_EQ(sysprobe::percent_text(value), text) << value;
  EXPECT_EQ(sysprobe::uptime_text(7 * 60 + 59), "0h 7m");
}

TEST(Sysprobe, SortsAndLimitsProcesses) {
  Fixture fx;
  fx.figures.processes = {
      {1, "beta", 0.04f, 5u << 20},  {2, "Alpha", 0.01f, 7u << 20},    {3, "zulu", 0.06f, 1u << 20},
      {4, "alpha", 12.0f, 7u << 20}, {5, "Zed", 0.0f, (3u << 20) + 5}, {6, "\xFFodd", 0.0f, 0},
  };
  struct Case {
    json arguments;
    std::string order;
    std::string sort_by;
  };
  const Case cases[] = {
      {json::object(), "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {{{"sort_by", "name"}}, "Alpha alpha beta Zed zulu \xEF\xBF\xBDodd ", "name"},
      {{{"sort_by", "memory"}}, "Alpha alpha beta Zed zulu \xEF\xBF\xBDodd ", "memory"},
      {{{"sort_by", "Memory"}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "Memory"},
      {{{"sort_by", 5}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {{{"limit", 2}}, "alpha zulu ", "cpu"},
      {{{"limit", 0}}, "", "cpu"},
      {{{"limit", 6}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {{{"limit", 1000}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {{{"limit", -1}, {"sort_by", "name"}}, "Alpha alpha beta Zed zulu \xEF\xBF\xBDodd ", "name"},
      {{{"limit", 2.5}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {{{"limit", "1"}}, "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
      {json::array({1}), "alpha zulu beta Alpha Zed \xEF\xBF\xBDodd ", "cpu"},
  };
  for (const auto& c : cases) {
    const json r = fx.call("list_processes", c.arguments);
    EXPECT_EQ(names(r), c.order) << c.arguments.dump();
    EXPECT_EQ(r["sort_by"], c.sort_by);
    EXPECT_EQ(r["showing"], r["processes"].size());
    EXPECT_EQ(r["total_processes"], 6);
  }
  EXPECT_EQ(fx.call("list_processes")["processes"][0],
            (json{{"cpu_percent", "12.0"}, {"memory_mb", 7}, {"name", "alpha"}, {"pid", 4}}));
  EXPECT_FALSE(sysprobe::handle_tool(fx.probe, "nosuch", {}).ok());
}

TEST(Sysprobe, ReadsProcFiguresFromTwoRefreshes) {
  const fs::path root = fs::temp_directory_path() / ("sysprobe-proc-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "proc/42");
  fs::create_directories(root / "proc/self");
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(root / name) << text; };
  put("os-release", "PRETTY_NAME=\"Test OS 9\"\nNAME=\"Test OS\"\nVERSION_ID=\"9.1\"\n");
  put("proc/cpuinfo",
      "processor\t: 0\nmodel name\t: Fake CPU @ 3.00GHz\n\nprocessor\t: 1\nmodel name\t: Fake CPU @ 3.00GHz\n");
  put("proc/meminfo",
      "MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    6291456 kB\nSwapTotal: 2048 kB\nSwapFree: 1024 kB\n");
  put("proc/uptime", "90061.57 100.00\n");
  put("proc/self/mounts", "proc /proc proc rw 0 0\n/dev/fake / ext4 rw 0 0\n/dev/fake /again ext4 rw 0 0\n");
  const auto stat_line = [](int utime, int stime) {
    return "42 (my (odd) name) S 1 42 42 0 -1 4194304 100 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 1 0 100 1000 10\n";
  };
  put("proc/stat", "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 5 0 5 40 0 0 0 0 0 0\ncpu1 5 0 5 40 0 0 0 0 0 0\nintr 1\n");
  put("proc/42/stat", stat_line(100, 50));
  put("proc/42/statm", "1000 512 10 1 0 100 0\n");

  auto now = std::chrono::steady_clock::time_point{};
  sysprobe::ProcfsPaths paths{(root / "proc").string(), (root / "os-release").string(), [&] { return now; }};
  auto f = sysprobe::make_procfs_facility(paths);
  f->refresh_all();
  put("proc/stat", "cpu  30 0 30 140 0 0 0 0 0 0\ncpu0 25 0 5 70 0 0 0 0 0 0\ncpu1 5 0 25 70 10 0 0 0 0 0\n");
  put("proc/42/stat", stat_line(130, 70));  // 50 ticks in 2 s
  now += std::chrono::seconds(2);
  f->refresh_all();

  EXPECT_EQ(f->os_name(), "Test OS");
  EXPECT_EQ(f->os_version(), "9.1");
  const auto cpus = f->cpus();
  ASSERT_EQ(cpus.size(), 2u);
  EXPECT_EQ(cpus[0].brand, "Fake CPU @ 3.00GHz");
  EXPECT_FLOAT_EQ(cpus[0].usage, 40.0f);       // 20 busy of 50
  EXPECT_FLOAT_EQ(cpus[1].usage, 33.333332f);  // 20 busy of 60, iowait counted as idle
  EXPECT_EQ(f->memory_total(), 16ull << 30);
  EXPECT_EQ(f->memory_available(), 6ull << 30);
  EXPECT_EQ(f->swap_total(), 2048u * 1024);
  EXPECT_EQ(f->swap_used(), 1024u * 1024);
  EXPECT_EQ(f->uptime_secs(), 90061u);
  const auto procs = f->processes();
  ASSERT_EQ(procs.size(), 1u);
  EXPECT_EQ(procs[0].pid, 42u);
  EXPECT_EQ(procs[0].name, "my (odd) name");
  EXPECT_EQ(procs[0].memory, 512u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_FLOAT_EQ(procs[0].cpu, static_cast<float>(50.0 / (::sysconf(_SC_CLK_TCK) * 2.0) * 100.0));
  // /dev/fake cannot be queried here (its mount point "/" can, and is taken once).
  const auto disks = f->disks();
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[0].fs, "ext4");
  fs::remove_all(root);
}

// A process that exits while it is looked at leaves files that open but fail to read (ESRCH),
// and the stream's buffer reports that by throwing. A folder in the file's place fails to read
// the same way (EISDIR): the refresh goes on, the unreadable file counts as missing.
TEST(Sysprobe, FilesThatFailToReadCountAsMissing) {
  const fs::path root = fs::temp_directory_path() / ("sysprobe-unreadable-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const char* d : {"proc/42", "proc/43/stat", "proc/44/statm", "proc/uptime"}) fs::create_directories(root / d);
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(root / name) << text; };
  const auto stat_line = [](int pid) {
    return std::to_string(pid) + " (p" + std::to_string(pid) + ") S 1 1 1 0 -1 0 0 0 0 0 10 5 0 0 20 0 1 0 1 1 1\n";
  };
  put("proc/42/stat", stat_line(42));
  put("proc/42/statm", "1000 512 10 1 0 100 0\n");
  put("proc/44/stat", stat_line(44));  // its statm is the unreadable one
  sysprobe::ProcfsPaths paths{(root / "proc").string(), (root / "os-release").string()};
  auto f = sysprobe::make_procfs_facility(paths);
  ASSERT_NO_THROW(f->refresh_all());
  EXPECT_EQ(f->uptime_secs(), 0u);
  std::map<std::uint32_t, std::uint64_t> memory;
  for (const auto& p : f->processes()) memory[p.pid] = p.memory;
  EXPECT_EQ(memory, (std::map<std::uint32_t, std::uint64_t>{
                        {42u, 512u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))}, {44u, 0u}}));
  fs::remove_all(root);
}

TEST(Sysprobe, AnswersThroughItsPipesWithThisMachinesFigures) {
  PipeClient server(SYSPROBE_PATH);
  EXPECT_EQ(
      server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"),
      R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"sysprobe","version":"0.1.0"}}})");
  EXPECT_EQ(
      server.exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"),
      R"({"id":2,"jsonrpc":"2.0","result":{"tools":[{"description":"Get OS version, CPU model, memory total/used, disk usage, hostname, and uptime","inputSchema":{"properties":{},"required":[],"type":"object"},"name":"get_system_info"},{"description":"List running processes with name, pid, CPU%, and memory usage","inputSchema":{"properties":{"limit":{"description":"Max number of processes to return. Default: 50","type":"integer"},"sort_by":{"description":"Sort by 'cpu', 'memory', or 'name'. Default: 'cpu'","enum":["cpu","memory","name"],"type":"string"}},"required":[],"type":"object"},"name":"list_processes"}]}})");
  EXPECT_EQ(server.exchange(R"({"id":3,"method":"tools/call","params":{"name":"get_processes"}})"),
            R"({"error":{"code":-32602,"message":"unknown tool: get_processes"},"id":3,"jsonrpc":"2.0"})");

  auto text = [&](const std::string& request) {
    auto line = server.exchange(request);
    return line ? json::parse(*line)["result"]["content"][0]["text"].get<std::string>() : std::string();
  };
  const json info = json::parse(text(R"({"id":4,"method":"tools/call","params":{"name":"get_system_info"}})"));
  EXPECT_EQ(info["cpu"]["cores"], ::sysconf(_SC_NPROCESSORS_ONLN));
  const auto phys_mb = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) >> 20;
  EXPECT_NEAR(info["memory"]["total_mb"].get<double>(), static_cast<double>(phys_mb), 64.0);
  EXPECT_LE(info["memory"]["used_mb"].get<std::uint64_t>(), info["memory"]["total_mb"].get<std::uint64_t>());
  const double cpu = std::stod(info["cpu"]["usage_percent"].get<std::string>());
  EXPECT_GE(cpu, 0.0);
  EXPECT_LE(cpu, 100.0);
  for (const auto& d : info["disks"]) EXPECT_GE(d["total_gb"].get<double>(), d["available_gb"].get<double>());

  const json listing = json::parse(text(
      R"({"id":5,"method":"tools/call","params":{"name":"list_processes","arguments":{"sort_by":"name","limit":100000}}})"));
  EXPECT_EQ(listing["showing"], listing["total_processes"]);
  bool found_self = false;
  for (const auto& p : listing["processes"]) found_self |= p["pid"] == server.pid() && p["name"] == "sysprobe";
  EXPECT_TRUE(found_self);
}
