#pragma once
// A thin layer over SQLite's C API for the stores: one connection, prepared statements that
// bind every value, and typed column reads that tell a NULL or a value of the wrong kind apart.
// A connection is not thread-safe by itself; each store serialises its use under its own lock.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessaly/common/result.h"

namespace tessaly::mcp::storage {

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Each returns false when SQLite refuses the binding.
  bool bind(int index, std::string_view text);
  bool bind(int index, std::int64_t value);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs the statement to its end; true when it finished without error.
  bool run();

  // The column's value when it holds a value of that kind (no NULL, no conversion).
  std::optional<std::string> text(int column) const;
  std::optional<std::int64_t> integer(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing, as an owner-only file) the database file for reading and
  // writing, without SQLite's own per-connection mutex.
  static common::Result<std::unique_ptr<Database>> open(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements without parameters.
  common::Status exec(const std::string& sql);
  common::Result<Statement> prepare(std::string_view sql);
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::string last_error() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Creates the folder and every missing parent, each new one readable by the owner only.
common::Status create_private_dirs(const std::filesystem::path& dir);

}  // namespace tessaly::mcp::storage
