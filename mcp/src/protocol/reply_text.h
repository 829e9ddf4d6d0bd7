#pragma once
// The text of one outgoing message in pieces, written one after the other (one writev on the
// standard output), so that a large answer's plain middle goes to the client from the buffer it
// arrived in instead of being copied into one string. Small pieces are joined as they come, so a
// message is a handful of pieces at most.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tessaly::mcp {

class ReplyText {
 public:
  // Pieces up to this size are joined into the one before them when it is no larger.
  static constexpr std::size_t kJoinBytes = 64 * 1024;

  ReplyText() = default;
  ReplyText(std::string text) { append(std::move(text)); }  // NOLINT(google-explicit-constructor)

  void append(std::string piece) {
    if (piece.empty()) return;
    size_ += piece.size();
    if (!pieces_.empty() && pieces_.back().size() <= kJoinBytes && piece.size() <= kJoinBytes) {
      pieces_.back() += piece;
    } else {
      pieces_.push_back(std::move(piece));
    }
  }
  void append(ReplyText&& other) {
    for (auto& piece : other.pieces_) append(std::move(piece));
    other = ReplyText();
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const std::vector<std::string>& pieces() const { return pieces_; }

  // The whole text in one string (moved out when it is one piece).
  std::string str() && {
    if (pieces_.size() == 1) {
      std::string out = std::move(pieces_.front());
      *this = ReplyText();
      return out;
    }
    std::string out = str_copy();
    *this = ReplyText();
    return out;
  }
  std::string str_copy() const {
    std::string out;
    out.reserve(size_);
    for (const auto& piece : pieces_) out += piece;
    return out;
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
};

}  // namespace tessaly::mcp
