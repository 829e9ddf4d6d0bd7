#pragma once
// The engine's frames on file descriptors: a 4-byte little-endian length, then one JSON object.

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly::sim {

inline constexpr std::uint32_t kMaxFrameLength = 64u * 1024u * 1024u;

enum class ReadOutcome { Frame, EndOfInput, Interrupted, TooLarge };

struct FrameRead {
  ReadOutcome outcome = ReadOutcome::EndOfInput;
  std::string payload;
};

// Reads one frame; a frame over kMaxFrameLength is skipped and reported as TooLarge.
// Interrupted means a signal arrived before any byte of the frame.
FrameRead readFrame(int fd);
// Writes one frame (length and payload); false when the peer has gone.
bool writeFrame(int fd, const std::string& payload);
// Writes raw bytes; false when the peer has gone.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace tessaly::sim
