#pragma once
// Scripted behaviour of the engine stand-in, for tests: read from environment variables
// TESSALY_ENGINE_<KEY>, or from a script file named by TESSALY_ENGINE_SCRIPT with one
// "KEY=value" line per setting (the environment wins over the file).
//
//   EXIT_AT_START=<code>|abort  end at once, before reading anything
//   CRASH_AFTER=<n>             end after handling n messages (with EXIT_CODE, or abort)
//   EXIT_CODE=<code>|abort      how CRASH_AFTER ends (default 3)
//   IGNORE_EOF=1                keep running after the end of standard input
//   IGNORE_TERM=1               ignore SIGTERM too (only SIGKILL ends it then)
//   REPLY_DELAY_MS=<ms>         wait before each answer
//   GARBAGE=1                   write frames that are not JSON objects before the first answer
//   STDERR_FLOOD=<bytes>        write that many bytes of text lines to standard error at start
//   FRAME_SIZE=<w>x<h>          size of the video frames written per connection (default 320x240)
//   FRAME_COUNT=<n>             frames written per connection (default 3)
//   FRAME_INTERVAL_MS=<ms>      pause between frames (default 10)
//   DIE_HOLDING_LOCK=1          after the first frame, take the frame lock and die holding it
//   DEVICE_ID=<id>              the host's device ID (default: one kept in --config-dir, else "123456789")
//   DESKTOP_SIZE=<w>x<h>        the host's synthetic desktop (default 1920x1080, up to 3840x2160)
//   FRAME_RATE=<fps>            frames per second the host sends each session (default 30, 1..60)
//   RECEIVE_DIR=<folder>        where the host puts uploaded files (default $XDG_DOWNLOAD_DIR, else ~/Downloads)
//   OFFER_FILE=<path>           the file the host sends on a download request (default a generated text)
//   OFFER_NAME=<name>           the name the host gives the offered file (hostile names for tests)
//   OFFER_STARTS=<n>            the host announces each download n times, each with the name "<i>-<name>"
//                               after the first, then once for a transfer the client never asked for
//   ACCESS_CODE=<code>          the host's first access code (default a random one)
//   ASK_AUTHORIZATION=1         the host asks the application (authorizationRequest) before admitting a client

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tessaly::sim {

struct Behaviour {
  std::optional<std::string> exitAtStart;
  std::optional<long> crashAfter;
  std::string exitCode = "3";
  bool ignoreEof = false;
  bool ignoreTerm = false;
  long replyDelayMs = 0;
  bool garbage = false;
  long stderrFlood = 0;
  std::uint32_t frameWidth = 320;
  std::uint32_t frameHeight = 240;
  long frameCount = 3;
  long frameIntervalMs = 10;
  bool dieHoldingLock = false;
  std::string deviceId = "123456789";
  bool deviceIdSet = false;
  int desktopWidth = 1920;
  int desktopHeight = 1080;
  int frameRate = 30;
  std::string receiveDir;
  std::string offerFile;
  std::string offerName;
  long offerStarts = 1;
  std::string accessCode;
  bool askAuthorization = false;

  static Behaviour fromEnvironment();
  static Behaviour fromSettings(const std::map<std::string, std::string>& settings);
};

// Ends the process as a setting says: a number is an exit code, "abort" a crash by signal.
[[noreturn]] void endProcess(const std::string& how);

}  // namespace tessaly::sim
