/*
 * Pins down how options and environment variables turn into an `AppConfig` or into an exit with a
 * status and text, and how start-up quotes errors, judges hosts and relays emergency stops. The
 * command-line tests go through `parse`, which hands the parser a map in place of the process
 * environment, so variables set on the machine cannot change a result. `ok` builds on it for input
 * that must be accepted, while refusals inspect the `CommandLineExit` directly. The secrets test
 * also works on real files in a temporary folder, and the last test drives a coroutine by hand on
 * its own `io_context`.
 */
#include "main/config.h"
#include "main/startup.h"
#include "support/run_sync.h"

#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace tessaly::mcp {
namespace {

using Env = std::map<std::string, std::string>;

// The lookup reports a variable set to an empty string as absent, so `{"TESSALY_TOKEN", ""}`
// behaves like no entry at all. The lambda holds its own copy of the map.
std::variant<AppConfig, CommandLineExit> parse(std::vector<std::string> args, Env env = {}) {
  return parse_command_line(args, [env](const std::string& name) -> std::optional<std::string> {
    const auto it = env.find(name);
    if (it == env.end() || it->second.empty()) return std::nullopt;
    return it->second;
  });
}

AppConfig ok(std::vector<std::string> args, Env env = {}) {
  auto parsed = parse(std::move(args), std::move(env));
  // The streamed `std::get` is evaluated only when the expectation fails, which is when the
  // variant does hold a `CommandLineExit`; on success it would throw.
  EXPECT_TRUE(std::holds_alternative<AppConfig>(parsed)) << std::get<CommandLineExit>(parsed).err;
  // `EXPECT_TRUE` does not end the function, so a failed parse still needs a value to return: the
  // caller goes on with a default `AppConfig`.
  return std::holds_alternative<AppConfig>(parsed) ? std::get<AppConfig>(parsed) : AppConfig{};
}

TEST(CommandLine, defaults_without_options_or_environment) {
  const auto c = ok({});
  EXPECT_EQ(c.transport, TransportMode::Stdio);
  EXPECT_EQ(c.ws_url, "ws://127.0.0.1:9600");
  EXPECT_FALSE(c.token || c.readonly_token || c.allowed_devices || c.cors_origin || c.http_token);
  EXPECT_EQ(c.rate_limit, 0);
  EXPECT_EQ(c.session_timeout, 0);
  EXPECT_EQ(c.port, 8080);
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_FALSE(c.stateless);
}

TEST(CommandLine, environment_fills_in_and_the_command_line_wins) {
  EXPECT_EQ(ok({}, {{"TESSALY_TRANSPORT", "http"}}).transport, TransportMode::Http);
  EXPECT_EQ(ok({"--transport", "stdio"}, {{"TESSALY_TRANSPORT", "http"}}).transport, TransportMode::Stdio);
  // Port 0 must beat the variable's 9, so zero counts as a given value and not as unset. The `-5`
  // after `--rate-limit` is taken as its value, not as another option.
  const auto c = ok({"--port=0", "--rate-limit", "-5"}, {{"TESSALY_TOKEN", "t"},
                                                         {"TESSALY_HTTP_PORT", "9"},
                                                         {"TESSALY_HTTP_TOKEN", "h"},
                                                         {"TESSALY_CORS_ORIGIN", "a,,b"}});
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.rate_limit, -5);
  EXPECT_EQ(*c.token, "t");
  EXPECT_EQ(*c.http_token, "h");
  // Lists split at every comma and keep empty items: `a,,b` gives three entries.
  EXPECT_EQ(*c.cors_origin, (std::vector<std::string>{"a", "", "b"}));
  // A repeated list option appends to the earlier one, and blanks are kept: `1,2` followed by ` 3`
  // gives `1`, `2`, ` 3`.
  const auto lists = ok({"--allowed-devices", "1,2", "--allowed-devices= 3"});
  EXPECT_EQ(*lists.allowed_devices, (std::vector<std::string>{"1", "2", " 3"}));
  EXPECT_TRUE(ok({"--stateless"}).stateless);
  EXPECT_EQ(ok({"--port", "+80"}).port, 80);  // a leading plus sign, as integer parsing allows
}

TEST(CommandLine, refused_values_exit_with_status_2_and_help_with_0) {
  // The numeric limits are probed one past the end: 65535 is the highest port and 2147483647 the
  // highest 32-bit signed value. Unlike the lists above, a single-valued option given twice is
  // refused, even though each value alone is valid.
  const std::vector<std::vector<std::string>> refused = {
      {"--transport", "HTTP"},
      {"--port", "65536"},
      {"--port", "-1"},
      {"--rate-limit", "2147483648"},
      {"--rate-limit", "1x"},
      {"--session-timeout", ""},
      {"--transport", "stdio", "--transport", "http"},
      {"--stateless=true"},
      {"--unknown"},
      {"--token-file"},
      {"positional"},
      {"--rate-limit", "+-5"},
      {"--port", "+"},
      {"--rate-limit", " 5"},
  };
  for (const auto& args : refused) {
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(parsed)) << args[0];
    EXPECT_EQ(std::get<CommandLineExit>(parsed).status, 2) << args[0];
  }
  EXPECT_NE(std::get<CommandLineExit>(parse({"--transport", "HTTP"}))
                .err.find("unknown transport mode 'HTTP', expected 'stdio' or 'http'"),
            std::string::npos);
  // Help is written to `out`, whereas refusals put their text in `err`.
  const auto help = std::get<CommandLineExit>(parse({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--readonly-token-file <FILE>\n          File holding the authentication token for read-only "
                          "access (screenshot, status only \u2014 no input; the variable holds the token) [env: "
                          "TESSALY_READONLY_TOKEN=]"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("[env: TESSALY_HTTP_PORT=] [default: 8080]"), std::string::npos);
}

// A secret on the command line is readable by every local user (/proc/<pid>/cmdline): the
// options that carry one name a file, and the variables carry the secret itself.
TEST(CommandLine, secrets_come_from_a_file_or_the_environment_never_the_command_line) {
  // The process id in the folder name keeps test runs going on at the same time out of each
  // other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("tessaly-config-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // Only the first line counts, with its surrounding blanks trimmed: this content must yield
  // `full-secret`.
  const auto full = write("full", "  full-secret \nsecond line\n");
  const auto http = write("http", "http-secret");
  const auto c = ok({"--token-file", full, "--readonly-token-file=" + http, "--http-token-file", http},
                    {{"TESSALY_TOKEN", "from-env"}});
  EXPECT_EQ(*c.token, "full-secret");  // the file named on the command line wins
  EXPECT_EQ(*c.readonly_token, "http-secret");
  EXPECT_EQ(*c.http_token, "http-secret");
  EXPECT_EQ(*ok({}, {{"TESSALY_TOKEN", "from-env"}}).token, "from-env");

  // The old options that took the secret itself are refused with what to use instead; files that
  // cannot hold it are refused without blocking on a FIFO, without following a link, and without
  // showing what they hold.
  std::filesystem::create_symlink(full, dir / "link");
  // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang the
  // test here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A file that is blank after trimming counts as holding no secret, rather than as an empty
  // token.
  const auto empty = write("empty", " \n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--token", "full-secret"}, "use --token-file <FILE> or TESSALY_TOKEN"},
      {{"--readonly-token=full-secret"}, "use --readonly-token-file <FILE> or TESSALY_READONLY_TOKEN"},
      {{"--http-token", "full-secret"}, "use --http-token-file <FILE> or TESSALY_HTTP_TOKEN"},
      {{"--token-file", (dir / "missing").string()}, "cannot read a secret from"},
      {{"--token-file", (dir / "link").string()}, "cannot read a secret from"},
      {{"--token-file", (dir / "fifo").string()}, "cannot read a secret from"},
      {{"--http-token-file", empty}, "cannot read a secret from"},
      {{"--token-file", dir.string()}, "cannot read a secret from"},
  };
  for (const auto& [args, text] : refused) {
    SCOPED_TRACE(args.back());
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(parsed));
    const auto& exit = std::get<CommandLineExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    EXPECT_NE(exit.err.find(text), std::string::npos) << exit.err;
    // Covers both ways the text could leak into the message: echoing the refused argument, and
    // quoting the file behind the link.
    EXPECT_EQ(exit.err.find("full-secret"), std::string::npos) << exit.err;
  }
  std::filesystem::remove_all(dir);
}

TEST(StartUp, error_texts_are_quoted_for_the_fatal_report) {
  EXPECT_EQ(debug_quote("WebSocket connect failed: \"x\"\\\n\x01"), R"("WebSocket connect failed: \"x\"\\\n\u{1}")");
  EXPECT_FALSE(http_needs_token("127.0.0.1"));
  EXPECT_FALSE(http_needs_token("::1"));
  EXPECT_TRUE(http_needs_token("0.0.0.0"));
}

TEST(StartUp, the_emergency_stop_follows_the_applications_events) {
  boost::asio::io_context ioc;
  auto bus = event_bus::EventBus::create(500);
  std::vector<std::pair<bool, std::string>> calls;
  // `subscribe()` runs while the arguments are evaluated, so the subscription exists before the
  // first publish even though the coroutine has not started yet.
  boost::asio::co_spawn(
      ioc,
      sync_emergency_stop_from_gui(bus->subscribe(),
                                   [&](bool active, const std::string& reason) { calls.emplace_back(active, reason); }),
      boost::asio::detached);
  testing::run_ready(ioc);
  bus->publish({"emergencyStopActivated", {{"reason", "user pressed stop"}}, 1});
  bus->publish({"screenChanged", {{"deviceId", "1"}}, 2});
  bus->publish({"emergencyStopDeactivated", nlohmann::json::object(), 3});
  // The context is not run between these publishes, so the events pile up unread and the oldest,
  // both real changes included, are lost.
  for (int i = 0; i < 300; ++i) bus->publish({"clipboardChanged", nullptr, 4});  // more than the channel holds
  // A reason that is not a string still activates the stop, with `gui` as the reason.
  bus->publish({"emergencyStopActivated", {{"reason", 5}}, 5});
  // Event names are matched by exact letter case, so this one must cause no call.
  bus->publish({"EmergencyStopActivated", nlohmann::json::object(), 6});
  testing::run_ready(ioc);
  // Published just before the close: an event already queued must still be delivered, here with
  // `gui` standing in for the absent reason.
  bus->publish({"emergencyStopActivated", nlohmann::json::object(), 7});
  bus->close();
  testing::run_ready(ioc);
  // The two entries come from events 5 and 7.
  const std::vector<std::pair<bool, std::string>> expected = {{true, "gui"}, {true, "gui"}};
  // The first two changes were overwritten while the task lagged; later ones still reach it.
  EXPECT_EQ(calls, expected);
}

}  // namespace
}  // namespace tessaly::mcp
