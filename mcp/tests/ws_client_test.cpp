#include "support/fake_api.h"
#include "support/run_sync.h"
#include "api/api_proof.h"
#include "api/ws_client.h"
#include "tessaly/common/logging.h"

#include <spdlog/sinks/ringbuffer_sink.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace tessaly::mcp {
namespace {

using json = nlohmann::json;
using testing::FakeApi;
using testing::run_for;
using testing::run_sync;
using ws_client::WsClient;
using namespace std::chrono_literals;

class WsClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<WsClient> connect(FakeApi& api, std::optional<std::string> token = std::nullopt) {
    auto client = run_sync(ioc, WsClient::create(ioc.get_executor(), api.url(), std::move(token), bus));
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
    return client.ok() ? client.value() : nullptr;
  }
  common::Result<json> request(WsClient& client, const std::string& method, std::chrono::milliseconds timeout = 5s) {
    return run_sync(ioc, client.request(method, json::object(), timeout));
  }
  // Waits until the client has noticed that its connection ended.
  void wait_disconnected(WsClient& client) {
    for (int i = 0; i < 100 && client.connected(); ++i) run_for(ioc, 20ms);
    ASSERT_FALSE(client.connected());
  }

  boost::asio::io_context ioc;
  std::shared_ptr<event_bus::EventBus> bus = event_bus::EventBus::create(500);
};

TEST_F(WsClientTest, ids_count_per_connection_and_the_proof_exchange_comes_first) {
  FakeApi open_api;
  auto plain = connect(open_api);
  ASSERT_TRUE(request(*plain, "getStatus").ok());
  EXPECT_EQ(open_api.received().at(0).frame.dump(), R"({"id":"req_1","method":"getStatus","params":{}})");

  FakeApi locked_api(FakeApi::Options{"secret", std::nullopt});
  auto client = connect(locked_api, "secret");
  ASSERT_TRUE(request(*client, "getStatus").ok());
  locked_api.close_all();
  wait_disconnected(*client);
  ASSERT_TRUE(request(*client, "getStatus").ok());  // a new connection proves itself again
  const auto frames = locked_api.received();
  ASSERT_EQ(frames.size(), 6u);
  for (int first : {0, 3}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(frames.at(first).frame["method"], "authChallenge");
    EXPECT_EQ(frames.at(first).frame["params"]["nonce"].get<std::string>().size(), 64u);
    EXPECT_EQ(frames.at(first + 1).frame["method"], "authProof");
    EXPECT_EQ(frames.at(first + 2).frame["id"], "req_3");
  }
  EXPECT_NE(frames.at(0).connection, frames.at(3).connection);
  // Each connection's nonce and proof are its own, and the token never crosses the socket.
  EXPECT_NE(frames.at(0).frame["params"], frames.at(3).frame["params"]);
  EXPECT_NE(frames.at(1).frame["params"], frames.at(4).frame["params"]);
  for (const auto& f : frames) EXPECT_EQ(f.frame.dump().find("secret"), std::string::npos) << f.frame.dump();
}

// A listener that answers the challenge with a right proof of "tok", then the scripted answer to
// the client's proof.
void serve_challenge_then(FakeApi& api, std::string proof_reply) {
  api.on_request([proof_reply = std::move(proof_reply)](FakeApi::Peer& peer, const json& request) {
    if (request["method"] == "authChallenge") {
      const std::string nonce = request["params"]["nonce"];
      peer.reply(request["id"], {{"nonce", "sn"}, {"proofs", {api_proof::proof("tok", "server", nonce, "sn")}}});
      return;
    }
    auto frame = json::parse(proof_reply);
    frame["id"] = request["id"];
    peer.send(frame.dump());
  });
}

TEST_F(WsClientTest, auth_succeeds_only_on_authenticated_true_and_a_failure_closes_the_connection) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"result":{"authenticated":true,"permission":"read_only"}})", ""},
      {R"({"result":{"authenticated":false}})", "Authentication failed"},
      {R"({"result":{"authenticated":"true"}})", "Authentication failed"},
      {R"({"result":{}})", "Authentication failed"},
      {R"({"error":{"code":401,"message":"Invalid token"}})", "Invalid token"},
  };
  for (const auto& [reply, error] : cases) {
    SCOPED_TRACE(reply);
    FakeApi::Options options;
    options.script_auth = true;
    FakeApi api(options);
    serve_challenge_then(api, reply);
    auto client = WsClient::make(ioc.get_executor(), api.url(), "tok", bus);
    auto status = run_sync(ioc, client->connect());
    if (error.empty()) {
      EXPECT_TRUE(status.ok());
      EXPECT_TRUE(client->connected());
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), error);
      EXPECT_FALSE(client->connected());
      EXPECT_TRUE(api.wait_open(0));
    }
  }
}

TEST_F(WsClientTest, a_listener_that_cannot_prove_it_holds_the_token_is_told_nothing) {
  // Each listener's answer to the challenge (the client's nonce substituted for "$cn").
  const std::vector<std::string> answers = {
      R"({"error":{"code":-32601,"message":"Unknown method: authChallenge"}})",  // plain auth only
      R"({"result":{"authenticated":true}})",                                    // claims success
      R"({"result":{"nonce":"sn","proofs":[]}})",
      R"({"result":{"nonce":"sn","proofs":["00",7,null]}})",
      R"({"result":{"nonce":"sn"}})",
      R"({"result":{"proofs":["$other"]}})",
      R"({"result":{"nonce":"sn","proofs":"$other"}})",
      R"({"result":{"nonce":"sn","proofs":["$other"]}})",    // proof under another token
      R"({"result":{"nonce":"sn","proofs":["$reflect"]}})",  // the client's own role's proof
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    FakeApi::Options options;
    options.script_auth = true;
    FakeApi api(options);
    api.on_request([answer = answer](FakeApi::Peer& peer, const json& request) {
      const std::string nonce = request["params"].value("nonce", "");
      std::string text = answer;
      const auto substitute = [&](const std::string& key, const std::string& value) {
        if (const auto at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
      };
      substitute("$other", api_proof::proof("other", "server", nonce, "sn"));
      substitute("$reflect", api_proof::proof("tok", "client", nonce, "sn"));
      auto frame = json::parse(text);
      frame["id"] = request["id"];
      peer.send(frame.dump());
    });
    auto client = WsClient::make(ioc.get_executor(), api.url(), "tok", bus);
    auto status = run_sync(ioc, client->connect());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "the program listening on " + api.url() + " is not this user's Tessaly");
    EXPECT_FALSE(client->connected());
    // A request then fails the same way, and the listener got the challenge alone.
    auto reply = request(*client, "getStatus");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), status.error());
    const auto frames = api.received();
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) {
      EXPECT_EQ(f.frame["method"], "authChallenge");
      EXPECT_EQ(f.frame.dump().find("tok"), std::string::npos);
    }
  }
  // A real API configured with another token is no more this user's.
  FakeApi other(FakeApi::Options{"other-token", std::nullopt});
  auto status = run_sync(ioc, WsClient::make(ioc.get_executor(), other.url(), "tok", bus)->connect());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the program listening on " + other.url() + " is not this user's Tessaly");
}

TEST_F(WsClientTest, connect_failures_name_the_cause) {
  auto refused = run_sync(ioc, WsClient::create(ioc.get_executor(), "ws://127.0.0.1:1", std::nullopt, bus));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("WebSocket connect failed: ", 0), 0u) << refused.error();
  auto secure = run_sync(ioc, WsClient::create(ioc.get_executor(), "wss://127.0.0.1:9600", std::nullopt, bus));
  ASSERT_FALSE(secure.ok());
  EXPECT_EQ(secure.error().rfind("WebSocket connect failed: ", 0), 0u) << secure.error();
}

TEST_F(WsClientTest, replies_are_classified_by_error_then_result_then_whole_frame) {
  FakeApi api;
  const std::vector<std::pair<std::string, std::string>> cases = {
      // reply members (id added), expected outcome: "ok:<json>" or "err:<text>"
      {R"({"error":{"code":404,"message":"Device not found: 42"}})", "err:Device not found: 42"},
      {R"({"error":{"code":500}})", "err:Unknown error"},
      {R"({"error":{"code":500,"message":7}})", "err:Unknown error"},
      {R"({"error":null})", "err:Unknown error"},
      {R"({"error":{"message":"boom"},"result":{"x":1}})", "err:boom"},
      {R"({"result":null})", "ok:null"},
      {R"({"other":1})", "ok:{\"id\":\"req_N\",\"other\":1}"},
  };
  api.on_request([&](FakeApi::Peer& peer, const json& request) {
    const auto index = std::stoul(request["method"].get<std::string>());
    auto frame = json::parse(cases.at(index).first);
    frame["id"] = request["id"];
    peer.send(frame.dump());
  });
  auto client = connect(api);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    auto outcome = request(*client, std::to_string(i));
    auto expected = cases[i].second;
    if (auto pos = expected.find("req_N"); pos != std::string::npos)
      expected.replace(pos, 5, "req_" + std::to_string(i + 1));
    EXPECT_EQ(outcome.ok() ? "ok:" + outcome.value().dump() : "err:" + outcome.error(), expected);
  }
  // An error reply is the application's answer: it is not sent a second time.
  EXPECT_EQ(api.methods().size(), cases.size());
  EXPECT_EQ(api.connections_opened(), 1);
}

TEST_F(WsClientTest, a_request_without_reply_times_out_once_and_a_late_reply_is_dropped) {
  FakeApi api;
  api.on_request([](FakeApi::Peer& peer, const json& request) {
    if (request["method"] == "slow") {
      peer.send_after(300ms, json{{"id", request["id"]}, {"result", {{"late", true}}}}.dump());
    } else if (request["method"] != "never") {
      peer.reply(request["id"], {{"ok", true}});
    }
  });
  auto client = connect(api);
  auto never = request(*client, "never", 100ms);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error(), "WebSocket request timed out after 0.1s");
  auto slow = request(*client, "slow", 100ms);
  ASSERT_FALSE(slow.ok());
  run_for(ioc, 400ms);  // the late reply arrives and is dropped
  auto next = request(*client, "next");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), json({{"ok", true}}));
  // Each request given up is cancelled at the application (its cancellation may go out after the
  // next request); the answered one is not.
  auto methods = api.methods();
  std::sort(methods.begin(), methods.end());
  EXPECT_EQ(methods, (std::vector<std::string>{"cancelRequest", "cancelRequest", "never", "next", "slow"}));
  EXPECT_EQ(ws_client::format_seconds(30s), "30s");
}

TEST_F(WsClientTest, a_cancelled_call_stops_waiting_and_sends_only_its_cancellation) {
  FakeApi api;
  api.on_request([](FakeApi::Peer&, const json&) {});  // never answers
  auto client = connect(api);
  boost::asio::cancellation_signal signal;
  bool ended = false;
  boost::asio::co_spawn(
      ioc,
      [&]() -> boost::asio::awaitable<void> {
        co_await client->request("first", json::object(), 30s);
        co_await client->request("second", json::object(), 30s);  // a handler's next step
      },
      boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr) { ended = true; }));
  run_for(ioc, 100ms);
  ASSERT_TRUE(api.wait_received(1));
  signal.emit(boost::asio::cancellation_type::terminal);
  run_for(ioc, 200ms);
  EXPECT_TRUE(ended);  // at once, not after the 30 s limit
  ASSERT_TRUE(api.wait_received(2));
  EXPECT_EQ(api.methods(), (std::vector<std::string>{"first", "cancelRequest"}));
  const auto frames = api.received();
  EXPECT_EQ(frames.at(1).frame["params"], json({{"id", frames.at(0).frame["id"]}}));
}

// The application counts a caller's waits per session, and stops a request that its caller gave
// up: a request carries its session, and one that times out is followed by its cancellation.
TEST_F(WsClientTest, a_request_names_its_session_and_one_that_times_out_is_cancelled_at_the_application) {
  FakeApi api;
  api.on_request([](FakeApi::Peer& peer, const json& request) {
    if (request["method"] != "wait") peer.reply(request["id"], {{"ok", true}});
  });
  auto client = connect(api);
  ASSERT_TRUE(run_sync(ioc, client->request("quick", json::object(), 5s, "session-a")).ok());
  auto waited = run_sync(ioc, client->request("wait", json::object(), 50ms, "session-b"));
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error(), "WebSocket request timed out after 0.05s");
  ASSERT_TRUE(api.wait_received(3));
  const auto frames = api.received();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.at(0).frame["session"], "session-a");
  EXPECT_EQ(frames.at(1).frame["session"], "session-b");
  EXPECT_EQ(frames.at(2).frame["method"], "cancelRequest");
  EXPECT_EQ(frames.at(2).frame["params"], json({{"id", frames.at(1).frame["id"]}}));
  EXPECT_FALSE(frames.at(2).frame.contains("session"));
  // The cancellation's own answer is dropped: the next request gets its own.
  auto next = run_sync(ioc, client->request("quick", json::object(), 5s));
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), json({{"ok", true}}));
}

// The application reads the frames as the compact text of their object (members sorted by name),
// whatever the params hold: escapes, other scripts, invalid UTF-8 (replaced), numbers of every kind.
TEST_F(WsClientTest, a_request_frame_is_the_compact_text_of_its_object) {
  FakeApi api;
  auto client = connect(api);
  const json params = {{"text", "line\n\"quoted\" \\ tab\t \x01 caf\xc3\xa9 \xf0\x9f\x98\x80 bad\xff"},
                       {"x", 0.1},
                       {"huge", 1e300},
                       {"whole", 3.0},
                       {"negative", -7},
                       {"big", 18446744073709551615u},
                       {"list", {1, "two", nullptr, true, json::object(), json::array()}},
                       {"nested", {{"b", 1}, {"a", {{"deep", "x"}}}}}};
  ASSERT_TRUE(run_sync(ioc, client->request("with\"quote", params, 5s, "s\xc3\xa9ssion \x02")).ok());
  ASSERT_TRUE(run_sync(ioc, client->request("plain", json::object(), 5s)).ok());
  ASSERT_TRUE(run_sync(ioc, client->request("none", json(nullptr), 5s)).ok());
  ASSERT_TRUE(api.wait_received(3));
  const auto frames = api.received();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& received : frames) {
    json object = {{"id", received.frame["id"]}, {"method", received.frame["method"]}};
    object["params"] = received.frame["params"];
    if (received.frame.contains("session")) object["session"] = received.frame["session"];
    EXPECT_EQ(received.text, object.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  EXPECT_EQ(frames.at(0).frame["params"]["text"],
            "line\n\"quoted\" \\ tab\t \x01 caf\xc3\xa9 \xf0\x9f\x98\x80 bad\xef\xbf\xbd");
  EXPECT_EQ(frames.at(0).frame["session"], "s\xc3\xa9ssion \x02");
  EXPECT_EQ(frames.at(0).frame["method"], "with\"quote");
  EXPECT_TRUE(frames.at(2).frame["params"].is_null());
}

TEST_F(WsClientTest, replies_are_matched_by_id_in_any_order) {
  FakeApi api;
  api.on_request([](FakeApi::Peer& peer, const json& request) {
    const auto delay = request["method"] == "first" ? 150ms : 10ms;
    peer.send_after(delay, json{{"id", request["id"]}, {"result", {{"m", request["method"]}}}}.dump());
  });
  auto client = connect(api);
  auto both = [&]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto [a, b] =
        co_await (client->request("first", json::object(), 5s) && client->request("second", json::object(), 5s));
    co_return std::pair{a.value()["m"].get<std::string>(), b.value()["m"].get<std::string>()};
  };
  const auto [a, b] = run_sync(ioc, both());
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "second");
}

// A request sent while an earlier one is still unacknowledged must not wait for the API's
// delayed acknowledgement (40 ms): the client's connection sends without delay.
TEST_F(WsClientTest, the_connection_sends_requests_without_delay) {
  FakeApi api;
  auto client = connect(api);
  ASSERT_TRUE(client);
  int found = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != api.port())
      continue;
    int no_delay = 0;
    socklen_t size = sizeof no_delay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
    EXPECT_NE(no_delay, 0) << "the client's connection delays small writes";
    ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(WsClientTest, not_connected_reconnects_once_shared_by_concurrent_requests) {
  FakeApi api;
  auto client = connect(api);
  api.close_all();
  wait_disconnected(*client);
  auto two = [&]() -> boost::asio::awaitable<bool> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto [a, b] = co_await (client->request("a", json::object(), 5s) && client->request("b", json::object(), 5s));
    co_return a.ok() && b.ok();
  };
  EXPECT_TRUE(run_sync(ioc, two()));
  EXPECT_EQ(api.connections_opened(), 2);  // one reconnect for both
  const auto frames = api.received();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].connection, 1);
  EXPECT_EQ(frames[0].frame["id"], "req_1");
  EXPECT_EQ(frames[1].frame["id"], "req_2");
}

TEST_F(WsClientTest, a_connection_that_ends_fails_waiting_requests_without_resending_them) {
  FakeApi api;
  api.on_request([](FakeApi::Peer& peer, const json& request) {
    if (request["method"] == "b") peer.close();
  });
  auto client = connect(api);
  auto two = [&]() -> boost::asio::awaitable<std::pair<std::string, std::string>> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto [a, b] = co_await (client->request("a", json::object(), 5s) && client->request("b", json::object(), 5s));
    co_return std::pair{a.ok() ? "ok" : a.error(), b.ok() ? "ok" : b.error()};
  };
  const auto [a, b] = run_sync(ioc, two());
  EXPECT_EQ(a, "Connection closed");
  EXPECT_EQ(b, "Connection closed");
  EXPECT_EQ(api.methods(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(client->connected());
}

TEST_F(WsClientTest, pushed_events_reach_the_bus_once_each_and_other_frames_are_ignored) {
  FakeApi api;
  auto client = connect(api);
  auto first = connect(api);  // a second client: its connection must not relay into our bus twice
  first.reset();
  api.push_raw("not json");
  api.push_raw("[1,2]");
  api.push_raw(R"({"id":7,"result":{}})");
  api.push_raw(R"({"id":"req_99","result":{}})");
  api.push_raw(R"({"event":5})");
  api.push_raw(R"({"event":"connectionAdded"})");
  api.push("clipboardChanged", {{"deviceId", "42"}, {"text", "hi"}});
  for (int i = 0; i < 100 && bus->cache_size() < 2; ++i) run_for(ioc, 20ms);
  run_for(ioc, 50ms);
  const auto events = bus->recent_events(std::nullopt, 10);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "connectionAdded");
  EXPECT_TRUE(events[0].data.is_null());
  EXPECT_EQ(events[1].event, "clipboardChanged");
  EXPECT_EQ(events[1].data, json({{"deviceId", "42"}, {"text", "hi"}}));
  EXPECT_GT(events[1].timestamp, 1600000000000u);
}

TEST_F(WsClientTest, the_log_carries_neither_the_token_nor_access_codes) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
  const auto logger = common::logger("tessaly_mcp::ws_client");
  const auto level = logger->level();
  logger->sinks().push_back(sink);
  logger->set_level(spdlog::level::trace);
  {
    FakeApi api(FakeApi::Options{"SECRET-TOKEN", std::nullopt});
    auto client = connect(api, "SECRET-TOKEN");
    api.push("accessCodeChanged", {{"accessCode", "424242"}});
    api.push("hostReady", {{"deviceId", "d1"}, {"nested", {{{"accessCode", "515151"}}}}});
    for (int i = 0; i < 100 && bus->cache_size() < 2; ++i) run_for(ioc, 20ms);
    api.close_all();
    wait_disconnected(*client);
    ASSERT_TRUE(request(*client, "getStatus").ok());  // the reconnect proves itself again
    // The bus keeps the data whole; only the log leaves the codes out.
    EXPECT_EQ(bus->recent_events("accessCodeChanged", 1).at(0).data, json({{"accessCode", "424242"}}));
  }
  logger->sinks().pop_back();
  logger->set_level(level);
  std::string all;
  for (const auto& line : sink->last_formatted()) all += line;
  EXPECT_NE(all.find("Received event: accessCodeChanged data={}"), std::string::npos) << all;
  EXPECT_NE(all.find(R"(Received event: hostReady data={"deviceId":"d1","nested":[{}]})"), std::string::npos) << all;
  EXPECT_NE(all.find("reconnecting\u2026"), std::string::npos) << all;
  EXPECT_EQ(all.find("SECRET-TOKEN"), std::string::npos) << all;
  EXPECT_EQ(all.find("424242"), std::string::npos) << all;
  EXPECT_EQ(all.find("515151"), std::string::npos) << all;
}

TEST_F(WsClientTest, replies_up_to_the_large_message_limit_arrive_whole) {
  FakeApi api;
  const auto image = testing::big_text(20u * 1024 * 1024);
  api.on_request([&](FakeApi::Peer& peer, const json& request) { peer.reply(request["id"], {{"image", image}}); });
  auto client = connect(api);
  // Large, small, large again: the buffer a large message was assembled in is let go and made
  // afresh, and nothing of one reply leaks into the next.
  for (int round = 0; round < 2; ++round) {
    // 20 MiB each way: a generous bound, for the sanitizer build on a loaded machine.
    auto reply = request(*client, "screenshot", 120s);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply.value()["image"].get_ref<const std::string&>() == image);
    api.on_request([&](FakeApi::Peer& peer, const json& request) { peer.reply(request["id"], {{"small", 1}}); });
    auto small = request(*client, "getStatus");
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(small.value(), json({{"small", 1}}));
    api.on_request([&](FakeApi::Peer& peer, const json& request) { peer.reply(request["id"], {{"image", image}}); });
  }
}

}  // namespace
}  // namespace tessaly::mcp
