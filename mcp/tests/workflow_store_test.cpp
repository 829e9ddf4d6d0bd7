// The workflow store: recording, saved files, listing, loading, deleting and replay preparation.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "stores/stores_fixture.h"
#include "storage/sqlite_db.h"
#include "workflow/workflow_store.h"

namespace tessaly::mcp::workflow {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class WorkflowStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<WorkflowStore> open_store() {
    Clocks clocks{wall.fn(), [this] { return steady; }};
    auto store = WorkflowStore::open(dir.path(), clocks);
    if (!store) throw std::runtime_error(store.error());
    return store.value();
  }
  std::filesystem::path folder() const { return dir.path() / "workflows"; }

  // Records and saves a workflow of one step on the device.
  Workflow save_one(const std::string& device, const std::string& name, const json& args = json{{"x", 1}}) {
    EXPECT_TRUE(store->start_recording(name, device).ok());
    store->record_step(device, "mouseClick", args, "Clicked", true);
    return store->stop_recording(device, "", {}).value();
  }

  test::TempDir dir;
  test::ManualClock wall;
  std::chrono::steady_clock::time_point steady{};
  std::shared_ptr<WorkflowStore> store = open_store();
};

TEST_F(WorkflowStoreTest, record_stop_list_load_round_trip) {
  EXPECT_EQ(test::mode_of(folder()), 0700u);
  auto id = store->start_recording("login", "dev-1");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id.value().size(), 36u);
  EXPECT_EQ(id.value()[14], '4');
  EXPECT_TRUE(store->is_recording("dev-1"));
  EXPECT_FALSE(store->is_recording("DEV-1"));

  steady += 1500us;
  store->record_step("dev-1", "typeText", {{"text", "alice"}}, "Typed", true);
  steady += 250ms;
  store->record_step("dev-1", "run_command", {{"command", "ls"}, {"path", "/tmp/a.txt"}}, "oops", false);
  wall.advance(1234567ns);
  auto saved = store->stop_recording("dev-1", "log in as alice", {"auth", "demo"});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(store->is_recording("dev-1"));
  // Written under a temporary name and renamed into place: the file alone remains, owner-only.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{id.value() + ".json"});
  EXPECT_EQ(test::mode_of(folder() / (id.value() + ".json")), 0600u);

  const Workflow& w = saved.value();
  EXPECT_EQ(w.id, id.value());
  EXPECT_EQ(w.created_at, "2025-06-01T08:00:00+00:00");
  EXPECT_EQ(w.updated_at, "2025-06-01T08:00:00.001234567+00:00");
  ASSERT_EQ(w.steps.size(), 2u);
  EXPECT_EQ(w.steps[0].seq, 1u);
  EXPECT_EQ(w.steps[0].delay_ms, 1u);
  EXPECT_EQ(w.steps[1].seq, 2u);
  EXPECT_EQ(w.steps[1].delay_ms, 250u);
  EXPECT_FALSE(w.steps[1].success);
  EXPECT_EQ(w.steps[1].parameterized_keys, (std::vector<std::string>{"path"}));

  const auto file = folder() / (w.id + ".json");
  EXPECT_EQ(test::mode_of(file), 0600u);
  const std::string text = test::read_all(file);
  EXPECT_EQ(text, records::workflow_json_text(w));
  EXPECT_EQ(text.rfind("{\n  \"id\": \"" + w.id + "\",\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "\n}");

  auto loaded = store->load(w.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded.value(), w);
  auto listed = store->list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], records::summarize(w));
  EXPECT_EQ(listed[0].step_count, 2u);
}

TEST(ParameterizedKeys, paths_and_long_texts_are_listed_in_key_order) {
  const json args = {{"unix", "/tmp/a.txt"},
                     {"drive", "C:\\Users"},
                     {"lower", "c:\\users"},
                     {"long", std::string(101, 'x')},
                     {"fwd", "C:/Users"},
                     {"hundred", std::string(100, 'x')},
                     {"empty", ""},
                     {"number", 5},
                     {"nested", {{"p", "/etc"}}},
                     {"d", "D:\\data"},
                     {"e", "E:\\data"}};
  EXPECT_EQ(parameterized_keys(args), (std::vector<std::string>{"d", "drive", "e", "long", "lower", "unix"}));
  EXPECT_TRUE(parameterized_keys(json::array({"/tmp"})).empty());
  EXPECT_TRUE(parameterized_keys("/tmp").empty());
}

TEST_F(WorkflowStoreTest, step_summary_is_cut_at_512_bytes_with_a_marker) {
  ASSERT_TRUE(store->start_recording("w", "d").ok());
  store->record_step("d", "t", nullptr, std::string(512, 'a'), true);
  store->record_step("d", "t", nullptr, std::string(513, 'a'), true);
  store->record_step("d", "t", nullptr, std::string(511, 'a') + "€", true);
  auto w = store->stop_recording("d", "", {}).value();
  EXPECT_EQ(w.steps[0].result_summary, std::string(512, 'a'));
  EXPECT_EQ(w.steps[1].result_summary, std::string(512, 'a') + "...");
  EXPECT_EQ(w.steps[2].result_summary, std::string(511, 'a') + "...");
}

TEST_F(WorkflowStoreTest, recording_state_errors) {
  EXPECT_EQ(store->stop_recording("d", "", {}).error(), "no active recording for this device");
  store->record_step("d", "t", nullptr, "", true);  // no recording: no effect
  ASSERT_TRUE(store->start_recording("first", "d").ok());
  EXPECT_EQ(store->start_recording("second", "d").error(), "a recording is already active for this device");
  EXPECT_EQ(store->stop_recording("d", "", {}).error(), "no steps were recorded");
  EXPECT_EQ(store->stop_recording("d", "", {}).error(), "no active recording for this device");

  ASSERT_TRUE(store->start_recording("first", "d").ok());
  EXPECT_FALSE(store->start_recording("second", "d").ok());
  store->record_step("d", "t", nullptr, "", true);
  auto w = store->stop_recording("d", "", {});
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.value().name, "first");
  EXPECT_EQ(w.value().steps.size(), 1u);
  EXPECT_FALSE(std::filesystem::is_empty(folder()));
}

// A stop whose file cannot be written (a full disk, a folder gone) keeps the recording, which
// goes on taking steps: once the folder can be written again, another stop saves it whole.
TEST_F(WorkflowStoreTest, a_failed_write_keeps_the_recording_for_another_stop) {
  const auto id = store->start_recording("w", "d").value();
  store->record_step("d", "first", nullptr, "", true);
  std::filesystem::remove(folder());
  test::write_all(folder(), "not a folder");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto w = store->stop_recording("d", "", {});
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "write: Not a directory");
    EXPECT_TRUE(store->is_recording("d"));
  }
  EXPECT_EQ(store->start_recording("another", "d").error(), "a recording is already active for this device");
  store->record_step("d", "second", nullptr, "", true);
  std::filesystem::remove(folder());
  std::filesystem::create_directory(folder());
  wall.advance(1s);
  auto saved = store->stop_recording("d", "described", {"t"});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(store->is_recording("d"));
  EXPECT_EQ(saved.value().id, id);
  EXPECT_EQ(saved.value().name, "w");
  EXPECT_EQ(saved.value().description, "described");
  EXPECT_EQ(saved.value().updated_at, "2025-06-01T08:00:01+00:00");
  ASSERT_EQ(saved.value().steps.size(), 2u);
  EXPECT_EQ(saved.value().steps[0].tool_name, "first");
  EXPECT_EQ(saved.value().steps[1].tool_name, "second");
  EXPECT_EQ(saved.value().steps[1].seq, 2u);
  EXPECT_EQ(store->load(id).value(), saved.value());
  EXPECT_EQ(store->stop_recording("d", "", {}).error(), "no active recording for this device");
}

TEST_F(WorkflowStoreTest, a_workflow_too_large_to_read_back_is_not_saved) {
  ASSERT_TRUE(store->start_recording("big", "d").ok());
  store->record_step("d", "setClipboard", {{"text", std::string(64u << 20, 'x')}}, "", true);
  auto w = store->stop_recording("d", "", {});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "write: File too large");
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
  // Another stop could never save it: it is discarded, and the device can record again.
  EXPECT_FALSE(store->is_recording("d"));
}

TEST_F(WorkflowStoreTest, devices_record_side_by_side_and_concurrently) {
  ASSERT_TRUE(store->start_recording("a", "dev-a").ok());
  ASSERT_TRUE(store->start_recording("b", "dev-b").ok());
  constexpr int kSteps = 300;
  auto feed = [&](const std::string& device) {
    for (int i = 0; i < kSteps; ++i) {
      if (store->is_recording(device)) store->record_step(device, "step-" + device, {{"i", i}}, "", true);
    }
  };
  std::thread a(feed, "dev-a"), b(feed, "dev-b");
  std::thread reader([&] {
    for (int i = 0; i < 20; ++i) (void)store->list();
  });
  a.join();
  b.join();
  reader.join();
  auto wa = store->stop_recording("dev-a", "", {}).value();
  auto wb = store->stop_recording("dev-b", "", {}).value();
  ASSERT_EQ(wa.steps.size(), static_cast<std::size_t>(kSteps));
  ASSERT_EQ(wb.steps.size(), static_cast<std::size_t>(kSteps));
  for (std::size_t i = 0; i < wa.steps.size(); ++i) {
    EXPECT_EQ(wa.steps[i].seq, i + 1);
    EXPECT_EQ(wa.steps[i].tool_name, "step-dev-a");
    EXPECT_EQ(wb.steps[i].arguments, (json{{"i", i}}));
  }
}

TEST_F(WorkflowStoreTest, list_skips_foreign_entries_and_sorts_newest_first) {
  auto elsewhere = WorkflowStore::open(dir.path() / "elsewhere").value();
  std::filesystem::remove(elsewhere->folder());
  EXPECT_TRUE(elsewhere->list().empty());
  auto old = save_one("d", "old");
  wall.advance(1s);
  auto tie_a = save_one("d", "tie");
  auto tie_b = save_one("d", "tie");
  wall.advance(1s);
  auto newest = save_one("d", "newest");

  const std::string valid = test::read_all(folder() / (old.id + ".json"));
  test::write_all(folder() / "x.JSON", valid);
  test::write_all(folder() / ".json", valid);
  test::write_all(folder() / "truncated.json", valid.substr(0, valid.size() / 2));
  test::write_all(folder() / "empty.json", "");
  std::filesystem::create_directory(folder() / "sub.json");
  test::write_all(folder() / "sub.json" / "inner.json", valid);
  // A link leading out of the folder is not followed.
  test::write_all(dir.path() / "outside.json", valid);
  std::filesystem::create_symlink(dir.path() / "outside.json", folder() / "link.json");

  auto listed = store->list();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].id, newest.id);
  EXPECT_EQ(listed[3].id, old.id);
  EXPECT_EQ(listed[1].created_at, listed[2].created_at);
  EXPECT_TRUE((listed[1].id == tie_a.id && listed[2].id == tie_b.id) ||
              (listed[1].id == tie_b.id && listed[2].id == tie_a.id));
  EXPECT_FALSE(store->load("truncated"));
  EXPECT_FALSE(store->load("link"));
  EXPECT_TRUE(store->remove("truncated"));
  EXPECT_TRUE(store->remove("link"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "outside.json"));
}

TEST_F(WorkflowStoreTest, ids_that_could_leave_the_folder_name_no_workflow) {
  const auto outside = dir.path() / "victim.json";
  test::write_all(outside, test::read_all(folder() / (save_one("d", "w").id + ".json")));
  const std::vector<std::string> hostile{
      "../victim",   "..",       "a/b",
      "a\\b",        "C:victim", std::string("vic\0tim", 7),
      "line\nbreak", "",         std::string(251, 'a'),
      "\xff\xfe",    "caf\xe9",  dir.path().string() + "/victim",
  };
  for (const auto& id : hostile) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(is_valid_workflow_id(id));
    EXPECT_FALSE(store->load(id));
    EXPECT_FALSE(store->remove(id));
    EXPECT_EQ(store->prepare_replay(id, {}).error(), "workflow not found");
  }
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(is_valid_workflow_id(std::string(250, 'a')));
  EXPECT_TRUE(is_valid_workflow_id("0b7d3f1e-9c1a-4f8e-8a57-3f7c9d2e1b4a"));
}

// Every id that list shows reaches its workflow through load and remove. A file whose name is no
// id (not UTF-8 text, which no request can carry, or a name that load refuses) is left out of
// the list instead of being shown under an id that reaches nothing.
TEST_F(WorkflowStoreTest, list_shows_only_names_that_load_and_delete_reach) {
  const auto good = save_one("d", "w");
  const std::string valid = test::read_all(folder() / (good.id + ".json"));
  for (const std::string name : {"\xff\xfe", "caf\xe9", "half\xc3", "a..b", "a:b", "a\\b", "tab\tname"}) {
    test::write_all(folder() / (name + ".json"), valid);
  }
  test::write_all(folder() / "caf\xc3\xa9.json", valid);  // UTF-8: a name like any other
  std::set<std::string> ids;
  for (const auto& summary : store->list()) {
    SCOPED_TRACE(summary.id);
    ids.insert(summary.id);
    EXPECT_TRUE(is_valid_workflow_id(summary.id));
    ASSERT_TRUE(store->load(summary.id).ok());
    EXPECT_TRUE(store->prepare_replay(summary.id, {}).ok());
    EXPECT_TRUE(store->remove(summary.id).ok());
  }
  EXPECT_EQ(ids, (std::set<std::string>{good.id, "caf\xc3\xa9"}));
  EXPECT_TRUE(store->list().empty());
}

TEST_F(WorkflowStoreTest, missing_workflows_are_absent_and_delete_removes_by_name) {
  EXPECT_FALSE(store->load("nope"));
  EXPECT_FALSE(store->remove("nope"));
  EXPECT_EQ(store->prepare_replay("nope", {}).error(), "workflow not found");
  auto w = save_one("d", "w");
  EXPECT_TRUE(store->remove(w.id));
  EXPECT_FALSE(store->load(w.id));
  EXPECT_FALSE(store->remove(w.id));
}

// A copied file still holds its original's id: it is the workflow of its own name, so that
// list, get and delete all act on the file that list showed.
TEST_F(WorkflowStoreTest, a_copied_file_is_the_workflow_of_its_own_name) {
  const auto original = save_one("d", "w");
  std::filesystem::copy_file(store->folder() / (original.id + ".json"), store->folder() / "copy.json");
  const auto listed = store->list();
  ASSERT_EQ(listed.size(), 2u);
  std::set<std::string> ids;
  for (const auto& summary : listed) ids.insert(summary.id);
  EXPECT_EQ(ids, (std::set<std::string>{original.id, "copy"}));
  const auto copy = store->load("copy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->id, "copy");
  EXPECT_EQ(copy->name, original.name);
  EXPECT_TRUE(store->remove("copy"));
  EXPECT_TRUE(store->load(original.id));
  ASSERT_EQ(store->list().size(), 1u);
  EXPECT_EQ(store->list()[0].id, original.id);
}

TEST_F(WorkflowStoreTest, replay_applies_overrides_to_existing_keys_only) {
  ASSERT_TRUE(store->start_recording("w", "d").ok());
  store->record_step("d", "typeText", {{"text", "alice"}, {"delay", 5}}, "", true);
  store->record_step("d", "mouseClick", {{"x", 1}, {"y", 2}}, "", false);
  store->record_step("d", "pressKey", json::array({"text"}), "", true);
  store->record_step("d", "typeText", {{"text", "again"}}, "", true);
  auto w = store->stop_recording("d", "", {}).value();
  auto steps = store->prepare_replay(w.id, {{"text", "bob"}, {"missing", 1}, {"y", json::array({9})}});
  ASSERT_TRUE(steps.ok());
  const std::vector<ReplayStep> expected{{"typeText", {{"text", "bob"}, {"delay", 5}}},
                                         {"mouseClick", {{"x", 1}, {"y", json::array({9})}}},
                                         {"pressKey", json::array({"text"})},
                                         {"typeText", {{"text", "bob"}}}};
  EXPECT_EQ(steps.value(), expected);
}

TEST_F(WorkflowStoreTest, a_file_that_is_not_utf8_is_left_out_and_refused) {
  store->start_recording("ok", "d").value();
  store->record_step("d", "typeText", {{"text", "hi"}}, "", true);
  const auto good = store->stop_recording("d", "", {}).value();
  std::string text = test::read_all(store->folder() / (good.id + ".json"));
  const auto at = text.find("\"ok\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 1, 2, "\xff\xfe");  // the name's bytes are no longer UTF-8
  test::write_all(store->folder() / "bad.json", text);
  const auto listed = store->list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, good.id);
  EXPECT_FALSE(store->load("bad"));
  EXPECT_FALSE(store->prepare_replay("bad", {}).ok());
}

// A name that holds no regular file is no workflow; a file that should have been one but cannot
// be read is an error that says so, for load and replay alike, and list passes over both.
TEST_F(WorkflowStoreTest, a_corrupt_workflow_is_an_error_not_an_absent_one) {
  const auto good = save_one("d", "w");
  const std::string valid = test::read_all(folder() / (good.id + ".json"));
  const std::string not_found = "workflow not found";
  const std::string corrupt = "the workflow file is corrupt: ";
  test::write_all(folder() / "truncated.json", valid.substr(0, valid.size() / 2));
  test::write_all(folder() / "empty.json", "");
  test::write_all(folder() / "object.json", "{}");
  test::write_all(folder() / "latin1.json", "{\"name\": \"caf\xe9\"}");
  test::write_all(folder() / "huge.json", "");
  std::filesystem::resize_file(folder() / "huge.json", 64 * 1024 * 1024 + 1);
  std::filesystem::create_directory(folder() / "sub.json");
  std::filesystem::create_symlink(folder() / (good.id + ".json"), folder() / "link.json");
  ASSERT_EQ(::mkfifo((folder() / "pipe.json").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"truncated", corrupt},          {"empty", corrupt}, {"object", corrupt}, {"latin1", corrupt + "not UTF-8 text"},
      {"huge", corrupt + "too large"}, {"sub", not_found}, {"link", not_found}, {"pipe", not_found},
      {"absent", not_found},
  };
  for (const auto& [id, error] : cases) {
    SCOPED_TRACE(id);
    const auto loaded = store->load(id);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with(error)) << loaded.error();
    EXPECT_EQ(error == not_found, loaded.error() == not_found);
    EXPECT_EQ(store->prepare_replay(id, {}).error(), loaded.error());
  }
  const auto listed = store->list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, good.id);

  if (::geteuid() != 0) {  // the owner of every file reads it whatever its mode
    std::filesystem::permissions(folder() / (good.id + ".json"), std::filesystem::perms::none);
    EXPECT_EQ(store->load(good.id).error(), "cannot read the workflow file: Permission denied");
  }
}

TEST_F(WorkflowStoreTest, delete_tells_an_absent_workflow_from_a_failed_delete) {
  EXPECT_EQ(store->remove("nope").error(), "workflow not found");
  std::filesystem::create_directory(folder() / "sub.json");
  EXPECT_EQ(store->remove("sub").error(), "workflow not found");
  EXPECT_TRUE(std::filesystem::is_directory(folder() / "sub.json"));
  const auto w = save_one("d", "w");
  if (::geteuid() != 0) {
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const auto refused = store->remove(w.id);
    std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
    EXPECT_EQ(refused.error(), "delete failed: Permission denied");
  }
  EXPECT_TRUE(store->remove(w.id).ok());
  EXPECT_EQ(store->remove(w.id).error(), "workflow not found");
}

TEST(WorkflowStoreOpen, existing_files_of_ours_become_owner_only) {
  test::TempDir dir;
  const auto folder = dir.path() / "workflows";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  test::write_all(folder / "w.json", "{}");
  std::filesystem::permissions(folder / "w.json", std::filesystem::perms(0644));
  auto store = WorkflowStore::open(dir.path()).value();
  EXPECT_EQ(test::mode_of(folder), 0700u);
  EXPECT_EQ(test::mode_of(folder / "w.json"), 0600u);
}

// The workflows folder, or a workflow file in it, of another user's is refused with its path and
// left as it is: its steps, replayed, would act as this user.
TEST(WorkflowStoreOpen, a_folder_or_workflow_file_of_another_user_is_refused) {
  for (const std::string given : {"", "w.json"}) {
    SCOPED_TRACE(given);
    test::TempDir dir;
    const auto folder = dir.path() / "workflows";
    std::filesystem::create_directories(folder);
    test::write_all(folder / "w.json", "{}");
    const auto path = given.empty() ? folder : folder / given;
    if (!test::give_to_other_user(path)) GTEST_SKIP() << "only root can give a file to another user";
    auto store = WorkflowStore::open(dir.path());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), std::string(given.empty() ? "cannot create workflow dir" : "cannot open workflow dir") +
                                 ": refusing " + path.string() + ": it belongs to another user (uid 65534)");
    EXPECT_EQ(test::owner_of(path), test::kOtherUser);
    EXPECT_EQ(test::mode_of(path), 0777u);
  }
}

TEST(LogText, escapes_control_characters_of_agent_texts) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain name é", "plain name é"},
      {"two\nlines\r\tx", "two\\nlines\\r\\tx"},
      {std::string("nul\0bell\x07", 9), "nul\\u{0}bell\\u{7}"},
      {"\x1b[31mred", "\\u{1b}[31mred"},
      {"del\x7f c1\xc2\x85", "del\\u{7f} c1\\u{85}"},
      {"bad \xff", "bad \xef\xbf\xbd"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(storage::log_text(in), out) << in;
}

TEST(WorkflowStoreOpen, folder_that_cannot_be_created_is_an_error) {
  test::TempDir dir;
  test::write_all(dir.path() / "file", "");
  auto store = WorkflowStore::open(dir.path() / "file");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), "cannot create workflow dir: Not a directory");
}

}  // namespace
}  // namespace tessaly::mcp::workflow
