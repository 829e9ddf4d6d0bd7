#include "skill_manifest.h"

#include "text.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace tessaly::skill_host {

using common::Error;
using common::Result;

namespace {

// ---------------------------------------------------------------------------------------------
// A YAML document as a tree, built from libyaml's events. The event API lets us tell an empty
// value from "~" and see every key of a mapping, duplicates included.

constexpr int kMaxYamlDepth = 128;
// Aliases are shared in the tree, but reading a record copies what they stand for: all alias uses
// together may stand for at most as much as the manifest itself (or this floor), so that a small
// file cannot expand into gigabytes.
constexpr std::size_t kMinAliasBudget = 64 * 1024;
// Scalars quoted in error texts are cut after this many bytes.
constexpr std::size_t kQuotedScalarBytes = 4096;
constexpr const char* kNullTag = "tag:yaml.org,2002:null";

struct YamlNode {
  enum class Kind { Scalar, Sequence, Mapping } kind = Kind::Scalar;
  std::string value;   // scalars
  bool plain = false;  // a plain (unquoted, not block) scalar
  std::string tag;
  std::size_t line = 0;    // 1-based, in the file's numbering
  std::size_t column = 0;  // 1-based
  std::size_t weight = 1;  // what the node stands for: its scalar bytes and nodes, aliases expanded
  std::vector<std::shared_ptr<const YamlNode>> items;                                                // sequences
  std::vector<std::pair<std::shared_ptr<const YamlNode>, std::shared_ptr<const YamlNode>>> entries;  // mappings
};
using NodePtr = std::shared_ptr<const YamlNode>;

// The YAML text starts on the manifest's second line.
constexpr std::size_t kLineOffset = 2;

std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

class YamlParser {
 public:
  explicit YamlParser(std::string_view text) : alias_budget_(std::max(text.size(), kMinAliasBudget)) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~YamlParser() { yaml_parser_delete(&parser_); }
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  // The single document's root; nullptr for a stream without a document.
  Result<NodePtr> parse_single_document() {
    NodePtr root;
    int documents = 0;
    while (true) {
      auto next_event = next();
      if (!next_event) return Error{next_event.error()};
      Event ev(next_event.value());
      switch (ev.e.type) {
        case YAML_STREAM_START_EVENT:
        case YAML_DOCUMENT_END_EVENT: break;
        case YAML_DOCUMENT_START_EVENT: {
          if (++documents > 1) {
            return Error{"deserializing from YAML containing more than one document is not supported"};
          }
          auto node = parse_node();
          if (!node) return node;
          root = std::move(node).value();
          break;
        }
        case YAML_STREAM_END_EVENT: return root;
        default: return Error{"unexpected YAML event" + mark(ev.e.start_mark)};
      }
    }
  }

 private:
  // Owns one event until it goes out of scope.
  struct Event {
    explicit Event(yaml_event_t ev) : e(ev) {}
    ~Event() { yaml_event_delete(&e); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    yaml_event_t e;
  };

  static std::string mark(const yaml_mark_t& m) { return at(m.line + kLineOffset, m.column + 1); }

  Result<yaml_event_t> next() {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser_, &ev)) {
      std::string message = parser_.problem ? parser_.problem : "invalid YAML";
      if (parser_.context) message = std::string(parser_.context) + ", " + message;
      return Error{message + mark(parser_.problem_mark)};
    }
    return ev;
  }

  static std::string text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

  // Reads one node, the first event of which is the next one. Iterative, so that deep nesting
  // costs no stack: open collections wait on an explicit stack.
  Result<NodePtr> parse_node() {
    struct Open {
      std::shared_ptr<YamlNode> node;
      std::string anchor;
      NodePtr pending_key;
    };
    std::vector<Open> stack;
    NodePtr finished;

    auto attach = [&](NodePtr child) -> bool {
      if (!stack.empty()) stack.back().node->weight = saturating_add(stack.back().node->weight, child->weight);
      if (stack.empty()) {
        finished = std::move(child);
        return true;
      }
      Open& top = stack.back();
      if (top.node->kind == YamlNode::Kind::Sequence) {
        top.node->items.push_back(std::move(child));
      } else if (!top.pending_key) {
        top.pending_key = std::move(child);
      } else {
        top.node->entries.emplace_back(std::move(top.pending_key), std::move(child));
        top.pending_key.reset();
      }
      return false;
    };

    while (true) {
      auto next_event = next();
      if (!next_event) return Error{next_event.error()};
      Event ev(next_event.value());
      const auto& e = ev.e;
      const std::size_t line = e.start_mark.line + kLineOffset;
      const std::size_t column = e.start_mark.column + 1;
      switch (e.type) {
        case YAML_SCALAR_EVENT: {
          auto node = std::make_shared<YamlNode>();
          node->kind = YamlNode::Kind::Scalar;
          node->value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
          node->weight = 1 + node->value.size();
          node->plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
          node->tag = text_of(e.data.scalar.tag);
          node->line = line;
          node->column = column;
          if (e.data.scalar.anchor) anchors_[text_of(e.data.scalar.anchor)] = node;
          if (attach(node)) return finished;
          break;
        }
        case YAML_ALIAS_EVENT: {
          // Only anchors of finished nodes are known, so an alias can never form a cycle.
          auto it = anchors_.find(text_of(e.data.alias.anchor));
          if (it == anchors_.end()) return Error{"unknown anchor" + at(line, column)};
          alias_spent_ = saturating_add(alias_spent_, it->second->weight);
          if (alias_spent_ > alias_budget_) {
            return Error{"aliases expand beyond the size of the manifest" + at(line, column)};
          }
          if (attach(it->second)) return finished;
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          if (stack.size() + 1 >= static_cast<std::size_t>(kMaxYamlDepth)) {
            return Error{"recursion limit exceeded" + at(line, column)};
          }
          auto node = std::make_shared<YamlNode>();
          const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
          node->kind = seq ? YamlNode::Kind::Sequence : YamlNode::Kind::Mapping;
          node->tag = text_of(seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
          node->line = line;
          node->column = column;
          stack.push_back({node, text_of(seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor), nullptr});
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Open done = std::move(stack.back());
          stack.pop_back();
          if (!done.anchor.empty()) anchors_[done.anchor] = done.node;
          if (attach(done.node)) return finished;
          break;
        }
        default: return Error{"unexpected YAML event" + at(line, column)};
      }
    }
  }

  static std::size_t saturating_add(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

  yaml_parser_t parser_{};
  std::map<std::string, NodePtr> anchors_;
  std::size_t alias_budget_;
  std::size_t alias_spent_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Records from the tree, with the strict rules of the manifest format.

bool is_empty_plain(const YamlNode& n) {
  return n.kind == YamlNode::Kind::Scalar && n.plain && n.value.empty() && n.tag.empty();
}

bool is_null(const YamlNode& n) {
  if (n.kind != YamlNode::Kind::Scalar) return false;
  if (n.tag == kNullTag) return true;
  if (!n.plain || !n.tag.empty()) return false;
  return n.value.empty() || n.value == "~" || n.value == "null" || n.value == "Null" || n.value == "NULL";
}

// Scanners for the few forms the manifest reader tells apart. Written by hand: the standard
// regular expressions recurse per character and overflow the stack on long scalars.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <class Pred>
bool all_of(std::string_view s, Pred&& pred) {
  return std::all_of(s.begin(), s.end(), pred);
}

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s;
}

// 0, 42, 0x1F, 0o17, with an optional sign.
bool is_yaml_integer(std::string_view s) {
  s = without_sign(s);
  if (s.starts_with("0x"))
    return s.size() > 2 &&
           all_of(s.substr(2), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  if (s.starts_with("0o")) return s.size() > 2 && all_of(s.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  return s == "0" || (!s.empty() && s[0] != '0' && all_of(s, is_digit));
}

// 1.5, .5, 1., 1e3, 2.5E-3, .inf, -.Inf, .nan.
bool is_yaml_float(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  s = without_sign(s);
  if (s == ".inf" || s == ".Inf" || s == ".INF") return true;
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    const std::size_t int_digits = digits;
    ++i;
    std::size_t frac = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac;
    if (int_digits == 0 && frac == 0) return false;
    digits += frac;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// How the type-mismatch text names a value that came where something else was expected.
std::string describe(const YamlNode& n) {
  if (n.kind == YamlNode::Kind::Sequence) return "sequence";
  if (n.kind == YamlNode::Kind::Mapping) return "map";
  const std::string shown = common::cut_with_marker(n.value, kQuotedScalarBytes);
  if (n.plain && n.tag.empty()) {
    if (is_null(n)) return "null";
    if (n.value == "true" || n.value == "True" || n.value == "TRUE" || n.value == "false" || n.value == "False" ||
        n.value == "FALSE") {
      return "boolean `" + shown + "`";
    }
    if (is_yaml_integer(n.value)) return "integer `" + shown + "`";
    if (is_yaml_float(n.value)) return "floating point `" + shown + "`";
  }
  return "string \"" + shown + "\"";
}

Error type_error(const YamlNode& n, std::string_view expected) {
  return Error{"invalid type: " + describe(n) + ", expected " + std::string(expected) + at(n.line, n.column)};
}

Result<std::string> read_text(const YamlNode& n) {
  if (n.kind != YamlNode::Kind::Scalar) return type_error(n, "a string");
  return n.value;
}

// A sequence (or an empty value) of items read by read_item, which returns a Result.
template <class Fn>
auto read_list(const YamlNode& n, Fn&& read_item) -> Result<std::vector<std::decay_t<decltype(read_item(n).value())>>> {
  std::vector<std::decay_t<decltype(read_item(n).value())>> out;
  if (is_empty_plain(n)) return out;
  if (n.kind != YamlNode::Kind::Sequence) return type_error(n, "a sequence");
  for (const auto& item : n.items) {
    auto read = read_item(*item);
    if (!read) return Error{read.error()};
    out.push_back(std::move(read).value());
  }
  return out;
}

Result<std::vector<std::string>> read_text_list(const YamlNode& n) { return read_list(n, read_text); }

// Walks the entries of a record's mapping: keys are scalars, none twice; every key goes to
// on_field, which reads the keys it knows (skipping the others with their values) and answers a
// Status. An empty value stands for an empty mapping.
template <class OnField>
common::Status read_record(const YamlNode& n, std::string_view record, OnField&& on_field) {
  if (is_empty_plain(n)) return common::ok_status();
  if (n.kind != YamlNode::Kind::Mapping) return type_error(n, record);
  std::set<std::string> seen;
  for (const auto& [key, value] : n.entries) {
    if (key->kind != YamlNode::Kind::Scalar) return type_error(*key, "field identifier");
    if (!seen.insert(key->value).second) {
      return Error{"duplicate field `" + common::cut_with_marker(key->value, kQuotedScalarBytes) + "`"};
    }
    if (auto read = on_field(key->value, *value); !read) return read;
  }
  return common::ok_status();
}

// Reads value into slot when it reads.
template <class T>
common::Status read_into(T& slot, Result<T> value) {
  if (!value) return Error{value.error()};
  slot = std::move(value).value();
  return common::ok_status();
}

common::Status require(bool present, std::string_view field) {
  if (!present) return Error{"missing field `" + std::string(field) + "`"};
  return common::ok_status();
}

Result<InstallStep> read_install_step(const YamlNode& n) {
  InstallStep step;
  bool has_id = false, has_kind = false;
  auto read = read_record(n, "struct InstallStep", [&](const std::string& key, const YamlNode& value) {
    if (key == "id") {
      has_id = true;
      return read_into(step.id, read_text(value));
    }
    if (key == "kind") {
      has_kind = true;
      return read_into(step.kind, read_text(value));
    }
    if (key == "package") return read_into(step.package, read_text(value));
    return common::ok_status();
  });
  if (!read) return Error{read.error()};
  if (auto id = require(has_id, "id"); !id) return Error{id.error()};
  if (auto kind = require(has_kind, "kind"); !kind) return Error{kind.error()};
  return step;
}

Result<OpenClawRequires> read_requires(const YamlNode& n) {
  OpenClawRequires req;
  auto read = read_record(n, "struct OpenClawRequires", [&](const std::string& key, const YamlNode& value) {
    if (key == "bins") return read_into(req.bins, read_text_list(value));
    return common::ok_status();
  });
  if (!read) return Error{read.error()};
  return req;
}

Result<OpenClawMeta> read_openclaw(const YamlNode& n) {
  OpenClawMeta meta;
  auto read = read_record(n, "struct OpenClawMeta", [&](const std::string& key, const YamlNode& value) {
    if (key == "os") return read_into(meta.os, read_text_list(value));
    if (key == "requires") return read_into(meta.requires_, read_requires(value));
    if (key == "install") return read_into(meta.install, read_list(value, read_install_step));
    return common::ok_status();
  });
  if (!read) return Error{read.error()};
  return meta;
}

Result<SkillMetadata> read_metadata(const YamlNode& n) {
  SkillMetadata meta;
  auto read = read_record(n, "struct SkillMetadata", [&](const std::string& key, const YamlNode& value) {
    if (key != "openclaw") return common::ok_status();
    if (is_null(value)) {
      meta.openclaw.reset();
      return common::ok_status();
    }
    auto openclaw = read_openclaw(value);
    if (!openclaw) return common::Status(Error{openclaw.error()});
    meta.openclaw = std::move(openclaw).value();
    return common::ok_status();
  });
  if (!read) return Error{read.error()};
  return meta;
}

Result<SkillMeta> read_skill_meta(const YamlNode* root) {
  SkillMeta meta;
  bool has_name = false;
  if (root) {
    auto read = read_record(*root, "struct SkillMeta", [&](const std::string& key, const YamlNode& value) {
      if (key == "name") {
        has_name = true;
        return read_into(meta.name, read_text(value));
      }
      if (key == "description") return read_into(meta.description, read_text(value));
      if (key == "metadata") return read_into(meta.metadata, read_metadata(value));
      return common::ok_status();
    });
    if (!read) return Error{read.error()};
  }
  if (auto name = require(has_name, "name"); !name) return Error{name.error()};
  return meta;
}

// Lines as the front matter sees them: split at line feeds, a carriage return before a line
// feed dropped with it, no empty piece after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool is_regular_executable(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A relative path without a slash would make the process layer search PATH instead.
std::string as_command_path(const std::filesystem::path& p) {
  std::string s = p.string();
  if (s.find('/') == std::string::npos) s = "./" + s;
  return s;
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool is_dotted_identifiers(std::string_view s) {
  while (true) {
    const auto dot = s.find('.');
    const auto part = s.substr(0, dot);
    if (part.empty() || !all_of(part, [](char c) { return is_alnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// An exact version: MAJOR.MINOR.PATCH without leading zeros, an optional -pre-release and an
// optional +build.
bool is_exact_version(std::string_view v) {
  if (const auto plus = v.find('+'); plus != std::string_view::npos) {
    if (!is_dotted_identifiers(v.substr(plus + 1))) return false;
    v = v.substr(0, plus);
  }
  if (const auto dash = v.find('-'); dash != std::string_view::npos) {
    if (!is_dotted_identifiers(v.substr(dash + 1))) return false;
    v = v.substr(0, dash);
  }
  for (int part = 0; part < 3; ++part) {
    const auto dot = v.find('.');
    if ((part < 2) == (dot == std::string_view::npos)) return false;
    const auto number = v.substr(0, dot);
    if (number.empty() || !all_of(number, is_digit) || (number.size() > 1 && number[0] == '0')) return false;
    v = part < 2 ? v.substr(dot + 1) : std::string_view{};
  }
  return true;
}

bool is_npm_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '~' || c == '-';
}

}  // namespace

Result<SkillMeta> parse_skill_md(std::string_view content) {
  const auto lines = split_lines(content);
  if (lines.empty() || common::trim_unicode_space(lines.front()) != "---")
    return Error{"SKILL.md does not start with ---"};
  std::string yaml;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (common::trim_unicode_space(lines[i]) == "---") break;
    yaml.append(lines[i]);
    yaml += '\n';
  }
  YamlParser parser(yaml);
  const auto root = parser.parse_single_document();
  if (!root) return Error{"YAML parse error: " + root.error()};
  auto meta = read_skill_meta(root.value().get());
  if (!meta) return Error{"YAML parse error: " + meta.error()};
  return meta;
}

std::optional<std::filesystem::path> current_program_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

bool is_pinned_npm_package(std::string_view spec) {
  if (spec.starts_with('@')) {
    const auto slash = spec.find('/');
    if (slash == std::string_view::npos) return false;
    const auto scope = spec.substr(1, slash - 1);
    if (scope.empty() || scope[0] == '.' || scope[0] == '_' || !all_of(scope, is_npm_name_char)) return false;
    spec.remove_prefix(slash + 1);
  }
  const auto at = spec.find('@');
  if (at == std::string_view::npos) return false;
  const auto name = spec.substr(0, at);
  // A leading hyphen would reach npx as one of its own options instead of a package.
  if (name.empty() || name[0] == '.' || name[0] == '_' || name[0] == '-' || !all_of(name, is_npm_name_char)) {
    return false;
  }
  return is_exact_version(spec.substr(at + 1));
}

bool is_pinned_uvx_package(std::string_view spec) {
  const auto at = spec.find('@');
  if (at == std::string_view::npos) return false;
  const auto name = spec.substr(0, at);
  if (name.empty() || !is_alnum(name.front()) || !is_alnum(name.back()) ||
      !all_of(name, [](char c) { return is_alnum(c) || c == '.' || c == '_' || c == '-'; })) {
    return false;
  }
  return is_exact_version(spec.substr(at + 1));
}

Result<std::vector<std::string>> resolve_command(const InstallStep& step, const std::filesystem::path& skill_dir,
                                                 const CommandContext& context) {
  const std::string& pkg = step.package;
  if (step.kind == "npm") {
    // npx fetches whatever the registry serves under a bare name: only an exact version runs.
    if (!is_pinned_npm_package(pkg)) {
      return Error{"npm package '" + pkg + "' must pin an exact version (name@1.2.3 or @scope/name@1.2.3)"};
    }
    return std::vector<std::string>{"npx", pkg, "--stdio"};
  }
  if (step.kind == "uvx") {
    if (!is_pinned_uvx_package(pkg)) return Error{"uvx package '" + pkg + "' must pin an exact version (name@1.2.3)"};
    return std::vector<std::string>{"uvx", pkg};
  }
  if (step.kind == "binary") {
    std::vector<std::filesystem::path> candidates{skill_dir / pkg};
    if (context.program_dir) {
      const auto skills = *context.program_dir / "skills";
      candidates.push_back(skills / pkg / pkg);
      candidates.push_back(skills / pkg);
      candidates.push_back(*context.program_dir / pkg);
    }
    // Only a regular executable file counts: the skill's own folder often bears the same name.
    for (const auto& c : candidates) {
      if (!pkg.empty() && is_regular_executable(c)) return std::vector<std::string>{as_command_path(c)};
    }
    return Error{"binary '" + pkg + "' not found in '" + skill_dir.string() + "' or skill-host directory"};
  }
  common::logger("tessaly_skill_host::skill_registry")->warn("unknown install kind '{}', trying as command", step.kind);
  return std::vector<std::string>{pkg};
}

std::filesystem::path default_skills_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home && common::is_valid_utf8(home))
    return std::filesystem::path(home) / ".tessaly-skill-host" / "skills";
  return ".tessaly-skill-host/skills";
}

}  // namespace tessaly::skill_host
