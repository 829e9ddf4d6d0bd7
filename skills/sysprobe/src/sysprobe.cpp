/*
 * Answers the two tools by sampling a facility and shaping the result as JSON. handle_tool picks
 * the tool by name; both tools go through sample, which builds a new facility for the call, so no
 * readings carry over between calls. Process entries are built first and sorted afterwards, with
 * the sort keys read back from the finished JSON. Text from the system passes through
 * sanitize_utf8 before it enters the JSON, and percentages are given as strings with one decimal.
 */
#include "sysprobe.h"

#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace sysprobe {

namespace tc = tessaly::common;

namespace {

// A fresh state refreshed twice, kSampleInterval apart, so that CPU figures cover a real span
// rather than the time since boot.
std::unique_ptr<SystemFacility> sample(const Probe& probe) {
  auto facility = probe.make_facility();
  // Sets the baseline counters; the second refresh below computes usage against them.
  facility->refresh_all();
  // A supplied sleep function takes the place of the real wait.
  if (probe.sleep) {
    probe.sleep(kSampleInterval);
  } else {
    std::this_thread::sleep_for(kSampleInterval);
  }
  facility->refresh_all();
  return facility;
}

json get_system_info(const Probe& probe) {
  const auto f = sample(probe);
  const auto cpus = f->cpus();
  float usage_sum = 0;
  for (const auto& c : cpus) usage_sum += c.usage;
  // Averages over all CPUs, so the result stays on a 0 to 100 scale whatever their number; an
  // empty list would divide by zero.
  const float usage_mean = cpus.empty() ? 0.0f : usage_sum / static_cast<float>(cpus.size());

  const std::uint64_t total = f->memory_total();
  // Capping available at total keeps the unsigned subtraction from wrapping.
  const std::uint64_t used = total - std::min(total, f->memory_available());
  // A total of 0 has no quotient: it reads as 0.0.
  const double memory_percent = total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(total) * 100.0;

  return json{
      {"cpu", json{{"cores", cpus.size()},
                   {"model", cpus.empty() ? std::string() : tc::sanitize_utf8(cpus.front().brand)},
                   {"usage_percent", percent_text(usage_mean)}}},
      {"disks", disk_entries(f->disks())},
      {"hostname", tc::sanitize_utf8(f->host_name().value_or(""))},
      {"kernel", tc::sanitize_utf8(f->kernel_version().value_or(""))},
      {"memory",
       json{{"total_mb", total >> 20}, {"usage_percent", percent_text(memory_percent)}, {"used_mb", used >> 20}}},
      {"os", tc::sanitize_utf8(f->os_name().value_or("") + " " + f->os_version().value_or(""))},
      {"swap", json{{"total_mb", f->swap_total() >> 20}, {"used_mb", f->swap_used() >> 20}}},
      {"uptime", uptime_text(f->uptime_secs())},
  };
}

// The CPU sort key read back from an entry's text; what does not read as a number counts as 0.
double cpu_key(const json& entry) {
  const auto it = entry.find("cpu_percent");
  const std::string text = it != entry.end() && it->is_string() ? it->get<std::string>() : "0";
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // An unmoved end pointer means no number was read. NaN must not get through, because it compares
  // false with everything and would break the ordering std::stable_sort relies on.
  return end == text.c_str() || std::isnan(v) ? 0.0 : v;
}

std::uint64_t memory_key(const json& entry) {
  const auto it = entry.find("memory_mb");
  if (it == entry.end()) return 0;
  // process_entry stores the size as an unsigned integer, so its entries take this path.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  return 0;
}

// Lowercased so that the name order ignores case; a missing or non-string name sorts first as an
// empty string.
std::string name_key(const json& entry) {
  const auto it = entry.find("name");
  return tc::to_lower_unicode(it != entry.end() && it->is_string() ? it->get<std::string>() : std::string());
}

json list_processes(const Probe& probe, const json& arguments) {
  std::string sort_by = "cpu";
  std::uint64_t limit = 50;
  if (arguments.is_object()) {
    if (auto it = arguments.find("sort_by"); it != arguments.end() && it->is_string()) sort_by = it->get<std::string>();
    if (auto it = arguments.find("limit"); it != arguments.end()) {
      // A negative, fractional or non-numeric limit is ignored and the default of 50 stays. A
      // limit of 0 is accepted and returns no processes.
      if (it->is_number_unsigned()) {
        limit = it->get<std::uint64_t>();
      } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        limit = static_cast<std::uint64_t>(it->get<std::int64_t>());
      }
    }
  }

  const auto f = sample(probe);
  std::vector<json> entries;
  for (const auto& p : f->processes()) entries.push_back(process_entry(p));
  // Taken before the cut, so total_processes counts everything found and not just what is
  // returned.
  const std::size_t total = entries.size();

  if (sort_by == "name") {
    // Lowercases each name once up front instead of on every comparison. Moving an entry into its
    // pair leaves an empty slot in entries, which the loop after the sort refills in order.
    std::vector<std::pair<std::string, json>> keyed;
    for (auto& e : entries) keyed.emplace_back(name_key(e), std::move(e));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) entries[i] = std::move(keyed[i].second);
  } else if (sort_by == "memory") {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const json& a, const json& b) { return memory_key(a) > memory_key(b); });
  } else {
    // Any sort_by other than "name" or "memory" ends here. Keys come from the rounded text, so
    // 12.31 and 12.34 both read as 12.3 and keep the order the facility gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const json& a, const json& b) { return cpu_key(a) > cpu_key(b); });
  }
  // Only ever shrinks: resizing upwards would pad the list with null entries. The comparison also
  // ensures that limit fits size_t before the cast.
  if (entries.size() >= limit) entries.resize(static_cast<std::size_t>(limit));

  // Must be read before entries is moved into the result, after which its size no longer tells the
  // count.
  const std::size_t showing = entries.size();
  return json{
      {"processes", std::move(entries)}, {"showing", showing}, {"sort_by", sort_by}, {"total_processes", total}};
}

// The required list is empty, so a client may leave out every argument.
json schema(json properties) {
  return json{{"type", "object"}, {"properties", std::move(properties)}, {"required", json::array()}};
}

}  // namespace

// The names here must match those handle_tool compares against, and the defaults quoted in the
// descriptions are set in list_processes.
std::vector<mcp_server_common::ToolDef> tool_definitions() {
  return {
      {"get_system_info", "Get OS version, CPU model, memory total/used, disk usage, hostname, and uptime",
       schema(json::object())},
      {"list_processes", "List running processes with name, pid, CPU%, and memory usage",
       schema(json{
           {"sort_by", json{{"type", "string"},
                            {"description", "Sort by 'cpu', 'memory', or 'name'. Default: 'cpu'"},
                            {"enum", json::array({"cpu", "memory", "name"})}}},
           {"limit", json{{"type", "integer"}, {"description", "Max number of processes to return. Default: 50"}}}})},
  };
}

tc::Result<json> handle_tool(const Probe& probe, const std::string& name, const json& arguments) {
  if (name == "get_system_info") return get_system_info(probe);
  if (name == "list_processes") return list_processes(probe, arguments);
  // An unknown name comes back as an error value, not as an exception.
  return tc::Error{"unknown tool: " + name};
}

tc::Result<json> handle_tool(const std::string& name, const json& arguments) {
  // Constructed on the first call and shared by later ones; the facility itself is still made anew
  // by sample.
  static const Probe probe;
  return handle_tool(probe, name, arguments);
}

json disk_entries(const std::vector<DiskInfo>& disks) {
  json list = json::array();
  constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
  for (const auto& d : disks) {
    // Sizes are fractional GiB without rounding, so 1610612736 bytes give 1.5.
    list.push_back(json{{"available_gb", static_cast<double>(d.available) / kGiB},
                        {"fs", tc::sanitize_utf8(d.fs)},
                        {"mount", tc::sanitize_utf8(d.mount)},
                        {"total_gb", static_cast<double>(d.total) / kGiB}});
  }
  return list;
}

// The shift converts bytes to whole MiB and drops the rest: 1572864 bytes, or 1.5 MiB, give 1.
json process_entry(const ProcessInfo& p) {
  return json{{"cpu_percent", percent_text(p.cpu)},
              {"memory_mb", p.memory >> 20},
              {"name", tc::sanitize_utf8(p.name)},
              {"pid", p.pid}};
}

std::string percent_text(double value) {
  if (value == 0) value = 0;  // no sign on a negative zero
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Hours are not split into days and leftover seconds are dropped: 93784 gives "26h 3m".
std::string uptime_text(std::uint64_t seconds) {
  return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m";
}

}  // namespace sysprobe
