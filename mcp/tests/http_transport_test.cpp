// Streamable HTTP serving over real sockets on 127.0.0.1, with a small tool table of its own.
#include "transport/http_transport.h"

#include "server/server.h"
#include "tessaly/common/json_writer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace tessaly::mcp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using http_transport::HttpOptions;
using namespace std::chrono_literals;

// Calls of the "long" tool that started, and that ended by cancellation.
std::atomic<int> long_calls_started{0};
std::atomic<int> long_calls_cancelled{0};
// Calls of the "tally" tool that ran.
std::atomic<int> tallied_calls{0};

// Waits until done() holds, checking often; false when the limit passed first.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A screenshot-like answer whose Base64 goes out as a piece of its own, with escapes after it.
json large_answer() {
  return json{{"data", std::string(300000, 'A') + "\"end\"\n"}, {"format", "jpeg"}, {"width", 1920}};
}

const std::vector<ToolEntry>& tools() {
  static const std::vector<ToolEntry> table = {
      {"wide", "", json::object(),
       [](const ToolContext&, const json&) -> asio::awaitable<ToolOutcome> {
         co_return AnswerText(tessaly::common::json_text_parts(large_answer(), 2));
       }},
      {"long", "", json::object(),
       [](const ToolContext&, const json&) -> asio::awaitable<ToolOutcome> {
         asio::steady_timer timer(co_await asio::this_coro::executor, 20s);
         ++long_calls_started;
         try {
           co_await timer.async_wait(asio::use_awaitable);
         } catch (const boost::system::system_error&) {
           ++long_calls_cancelled;
           throw;
         }
         co_return std::string("finished");
       }},
      {"slow", "", json::object(),
       [](const ToolContext&, const json&) -> asio::awaitable<ToolOutcome> {
         asio::steady_timer timer(co_await asio::this_coro::executor, 150ms);
         co_await timer.async_wait(asio::use_awaitable);
         co_return std::string("done");
       }},
      {"tally", "", json::object(),
       [](const ToolContext&, const json&) -> asio::awaitable<ToolOutcome> {
         ++tallied_calls;
         co_return std::string("tallied");
       }},
  };
  return table;
}

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
const std::string kList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
const std::string kSlow = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"slow"}})";
const std::string kLong = R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"long"}})";
const std::string kPing = R"({"jsonrpc":"2.0","id":5,"method":"ping"})";
const std::string kTally = R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"tally"}})";

class HttpTransportTest : public ::testing::Test {
 protected:
  void start(HttpOptions options) {
    auto bus = EventBus::create(500);
    HandlerFactory factory = [bus] {
      return std::make_shared<McpBridgeServer>(nullptr, bus, std::vector<std::string>{}, AgentServices{},
                                               ServerTables{&tools(), nullptr});
    };
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    server = std::make_shared<http_transport::HttpServer>(std::move(acceptor), factory, options);
    server->start();
    port = server->local_endpoint().port();
    thread = std::thread([this] { ioc.run(); });
  }
  void TearDown() override {
    if (!thread.joinable()) return;
    asio::post(ioc, [s = server] { s->shutdown(); });
    ioc.stop();
    thread.join();
  }

  Reply send(http::verb verb, const std::string& target, const std::string& body = "",
             std::map<std::string, std::string> headers = {}) {
    asio::io_context client_ioc;
    beast::tcp_stream stream(client_ioc);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!headers.count("Accept")) req.set(http::field::accept, "application/json");
    // A body is JSON unless the headers name another type; an empty Content-Type sends none.
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    for (const auto& [k, v] : headers) req.set(k, v);
    if (const auto it = headers.find("Content-Type"); it != headers.end() && it->second.empty())
      req.erase(http::field::content_type);
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u * 1024 * 1024);
    if (verb == http::verb::head) parser.skip(true);
    http::read(stream, buffer, parser);
    const auto& res = parser.get();
    Reply reply;
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) reply.headers[std::string(field.name_string())] = std::string(field.value());
    reply.body = res.body();
    return reply;
  }
  // Sends the bytes as they stand and reads one response.
  Reply raw(const std::string& request) {
    asio::io_context client_ioc;
    beast::tcp_stream stream(client_ioc);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(stream, asio::buffer(request));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    boost::system::error_code ec;
    http::read(stream, buffer, res, ec);
    if (ec) return Reply{};  // no response
    Reply reply;
    reply.status = static_cast<int>(res.result_int());
    for (const auto& field : res) reply.headers[std::string(field.name_string())] = std::string(field.value());
    reply.body = res.body();
    return reply;
  }
  Reply post(const std::string& body, std::map<std::string, std::string> headers = {}) {
    return send(http::verb::post, "/mcp", body, std::move(headers));
  }
  std::string open_session() {
    const auto reply = post(kInitialize);
    EXPECT_EQ(reply.status, 200);
    return reply.header("Mcp-Session-Id");
  }

  asio::io_context ioc;
  std::shared_ptr<http_transport::HttpServer> server;
  std::thread thread;
  std::uint16_t port = 0;
};

TEST_F(HttpTransportTest, health_answers_ok_and_other_routes_are_refused) {
  start({});
  const auto health = send(http::verb::get, "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok");
  EXPECT_EQ(health.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(send(http::verb::head, "/health").status, 200);
  EXPECT_EQ(send(http::verb::post, "/health").status, 405);
  EXPECT_EQ(send(http::verb::get, "/elsewhere").status, 404);
  EXPECT_EQ(send(http::verb::put, "/mcp").status, 405);
}

TEST_F(HttpTransportTest, a_stateful_session_lives_from_initialize_to_delete) {
  start({});
  const auto sid = open_session();
  ASSERT_EQ(sid.size(), 36u);
  EXPECT_EQ(post(kList).status, 400);  // no session named
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", "no-such-session"}}).status, 404);
  const auto list = post(kList, {{"Mcp-Session-Id", sid}});
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(list.body)["result"]["tools"][1]["name"], "slow");
  const auto note = post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {{"Mcp-Session-Id", sid}});
  EXPECT_EQ(note.status, 202);
  EXPECT_TRUE(note.body.empty());
  EXPECT_EQ(send(http::verb::get, "/mcp", "", {{"Mcp-Session-Id", sid}}).status, 406);  // must accept an event stream
  EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", sid}}).status, 200);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 404);
  EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", sid}}).status, 404);
}

TEST_F(HttpTransportTest, long_calls_stream_keep_alives_before_the_reply) {
  HttpOptions options;
  options.keep_alive = 20ms;
  start(options);
  const auto sid = open_session();
  const auto reply = post(kSlow, {{"Mcp-Session-Id", sid}, {"Accept", "application/json, text/event-stream"}});
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(reply.body.rfind("retry: 3000\n\n", 0), 0u) << reply.body;  // the reconnection hint comes first
  EXPECT_NE(reply.body.find(": keep-alive\n\n"), std::string::npos);
  const auto data = reply.body.find("event: message\ndata: ");
  ASSERT_NE(data, std::string::npos) << reply.body;
  const auto message = json::parse(reply.body.substr(data + 21));
  EXPECT_EQ(message["result"]["content"][0]["text"], "done");
}

TEST_F(HttpTransportTest, the_server_stream_stays_open_until_the_session_ends) {
  HttpOptions options;
  options.keep_alive = 20ms;
  start(options);
  const auto sid = open_session();
  asio::io_context client_ioc;
  beast::tcp_stream stream(client_ioc);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // A server that never writes or never closes fails the test instead of holding it.
  const timeval guard{3, 0};
  ::setsockopt(stream.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  http::request<http::string_body> req{http::verb::get, "/mcp", 11};
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::accept, "text/event-stream");
  req.set("Mcp-Session-Id", sid);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  http::read_header(stream, buffer, parser);
  EXPECT_EQ(parser.get().result_int(), 200u);
  // The stream is open and keeping itself alive: only now does the session end.
  while (parser.get().body().find(": keep-alive") == std::string::npos && !parser.is_done())
    http::read_some(stream, buffer, parser);
  ASSERT_FALSE(parser.is_done()) << parser.get().body();
  EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", sid}}).status, 200);
  http::read(stream, buffer, parser);  // to the stream's end
  EXPECT_TRUE(parser.is_done());
  EXPECT_EQ(parser.get().body().rfind("retry: 3000\n\n", 0), 0u);
}

TEST_F(HttpTransportTest, foreign_origins_are_refused_and_listed_ones_get_cors_headers) {
  HttpOptions options;
  options.cors_origins = std::vector<std::string>{"https://app.example"};
  start(options);
  const std::vector<std::pair<std::string, int>> cases = {
      {"http://localhost:3000", 200},
      {"http://127.0.0.1", 200},
      {"http://[::1]:8080", 200},
      {"https://app.example", 200},
      {"http://evil.example", 403},
      {"http://localhost.evil.example", 403},
      {"null", 403},
      {"https://app.example.evil", 403},
  };
  for (const auto& [origin, status] : cases) {
    SCOPED_TRACE(origin);
    const auto reply = send(http::verb::get, "/health", "", {{"Origin", origin}});
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), origin == "https://app.example" ? origin : "");
  }
  const auto preflight = send(http::verb::options, "/mcp", "",
                              {{"Origin", "https://app.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "*");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "*");
}

// A page of another loopback origin (a web server of this machine on another port) can have its
// browser send a "simple" request, which goes without a preflight: a POST of plain text, of a form
// or of a body of no type. Such a request runs nothing. A POST of JSON, which a browser sends only
// after a preflight that this server grants to listed origins alone, is served; so is every
// request of a listed origin, and of a client that sends no Origin (not a browser).
TEST_F(HttpTransportTest, an_unlisted_origin_is_served_no_post_a_browser_sends_without_a_preflight) {
  HttpOptions options;
  options.stateless = true;
  options.cors_origins = std::vector<std::string>{"https://app.example"};
  start(options);
  const std::string page = "http://localhost:3000";
  struct Case {
    std::string origin;
    std::string content_type;  // "" sends none
    int status;
  };
  const Case cases[] = {
      {page, "text/plain", 403},
      {page, "text/plain;charset=UTF-8", 403},
      {page, "", 403},  // a body of no type, as a page's Blob goes
      {page, "application/x-www-form-urlencoded", 403},
      {page, "multipart/form-data; boundary=x", 403},
      {page, "text/plain; type=application/json", 403},
      {page, "application/json, text/plain", 403},
      {page, "application/jsonp", 403},
      {page, "application/json", 200},
      {page, "Application/JSON; charset=utf-8", 200},
      {page, "application/json ; charset=utf-8", 200},
      {"http://127.0.0.1:5173", "text/plain", 403},
      {"http://[::1]", "text/plain", 403},
      {"https://app.example", "text/plain", 200},
      {"", "text/plain", 200},
      {"", "", 200},
      {"http://evil.example", "application/json", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin + " | " + c.content_type);
    std::map<std::string, std::string> headers{{"Content-Type", c.content_type}};
    if (!c.origin.empty()) headers["Origin"] = c.origin;
    const int before = tallied_calls;
    const auto reply = post(kTally, headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(tallied_calls - before, c.status == 200 ? 1 : 0);
  }
}

// In stateful mode such a page cannot name a session it did not see, but its initialize made one,
// and with the table full took the place of the client's. A request that names a session passed a
// preflight (the session header is not one a page may send without) and is served, as is /health;
// a GET that names none is one a page sends blind, and is refused.
TEST_F(HttpTransportTest, an_unlisted_origin_opens_no_session_and_reaches_none_blind) {
  HttpOptions options;
  options.max_sessions = 1;
  start(options);
  const auto sid = open_session();
  ASSERT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 200);
  struct Case {
    const char* name;
    http::verb verb;
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
    int tallied;
  };
  const Case cases[] = {
      {"initialize as plain text", http::verb::post, "/mcp", kInitialize, {{"Content-Type", "text/plain"}}, 403, 0},
      {"initialize of no type", http::verb::post, "/mcp", kInitialize, {{"Content-Type", ""}}, 403, 0},
      {"a batch as plain text", http::verb::post, "/mcp", "[" + kTally + "]", {{"Content-Type", "text/plain"}}, 403, 0},
      {"a call in the session as plain text",
       http::verb::post,
       "/mcp",
       kTally,
       {{"Content-Type", "text/plain"}, {"Mcp-Session-Id", sid}},
       403,
       0},
      {"a call in the session as JSON", http::verb::post, "/mcp", kTally, {{"Mcp-Session-Id", sid}}, 200, 1},
      {"an event stream of no session", http::verb::get, "/mcp", "", {{"Accept", "text/event-stream"}}, 403, 0},
      {"the session's stream, not accepted", http::verb::get, "/mcp", "", {{"Mcp-Session-Id", sid}}, 406, 0},
      {"the end of an unknown session", http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", "none"}}, 404, 0},
      {"health", http::verb::get, "/health", "", {}, 200, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    c.headers["Origin"] = "http://localhost:3000";
    const int before = tallied_calls;
    const auto reply = send(c.verb, c.target, c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(reply.header("Mcp-Session-Id"), "");
    EXPECT_EQ(tallied_calls - before, c.tallied);
  }
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 200);  // the client's session is still there
}

TEST_F(HttpTransportTest, a_configured_token_is_required_everywhere_but_health) {
  HttpOptions options;
  options.bearer_token = "s3cret";
  start(options);
  EXPECT_EQ(send(http::verb::get, "/health").status, 200);
  EXPECT_EQ(post(kInitialize).status, 401);
  EXPECT_EQ(post(kInitialize, {{"Authorization", "Bearer wrong"}}).status, 401);
  EXPECT_EQ(post(kInitialize, {{"Authorization", "Bearer s3cre"}}).status, 401);
  EXPECT_EQ(post(kInitialize, {{"Authorization", "s3cret"}}).status, 401);
  EXPECT_EQ(send(http::verb::get, "/elsewhere").status, 401);
  EXPECT_EQ(post(kInitialize, {{"Authorization", "Bearers3cret"}}).status, 401);
  // The scheme's letter case does not count; the token's does.
  for (const char* authorization : {"Bearer s3cret", "bearer s3cret", "BEARER  s3cret"}) {
    EXPECT_EQ(post(kInitialize, {{"Authorization", authorization}}).status, 200) << authorization;
  }
  EXPECT_EQ(post(kInitialize, {{"Authorization", "Bearer S3CRET"}}).status, 401);
  EXPECT_TRUE(http_transport::constant_time_equal("abc", "abc"));
  EXPECT_FALSE(http_transport::constant_time_equal("abc", "abcd"));
}

TEST_F(HttpTransportTest, oversized_and_malformed_bodies_are_refused) {
  HttpOptions options;
  options.max_body_bytes = 1024;
  start(options);
  std::string big = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")" + std::string(2000, 'x') + "\"}}";
  EXPECT_EQ(post(big).status, 413);
  const auto malformed = post("{nope");
  EXPECT_EQ(malformed.status, 400);
  EXPECT_EQ(json::parse(malformed.body)["error"]["code"], -32700);
  EXPECT_EQ(post(std::string(300, '[') + std::string(300, ']')).status, 400);
  EXPECT_EQ(send(http::verb::get, "/health").status, 200);  // still serving
}

// A reply in pieces is one body of the announced length holding the answer's text whole; the
// event stream carries the same.
TEST_F(HttpTransportTest, a_large_answer_in_pieces_arrives_whole) {
  HttpOptions options;
  options.stateless = true;
  start(options);
  const std::string call = R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"wide"}})";
  const Reply reply = post(call);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
  const json body = json::parse(reply.body);
  EXPECT_EQ(body["result"]["content"][0]["text"], tessaly::common::json_text(large_answer(), 2));
  EXPECT_EQ(body["result"]["isError"], false);
  const Reply streamed = send(http::verb::post, "/mcp", call, {{"Accept", "application/json, text/event-stream"}});
  ASSERT_EQ(streamed.status, 200);
  EXPECT_NE(streamed.body.find(std::string(300000, 'A')), std::string::npos);
}

TEST_F(HttpTransportTest, stateless_mode_tracks_no_session) {
  HttpOptions options;
  options.stateless = true;
  start(options);
  const auto init = post(kInitialize);
  EXPECT_EQ(init.status, 200);
  EXPECT_EQ(init.header("Mcp-Session-Id"), "");
  EXPECT_EQ(post(kList).status, 200);
  EXPECT_EQ(send(http::verb::get, "/mcp", "", {{"Accept", "text/event-stream"}}).status, 405);
  EXPECT_EQ(send(http::verb::delete_, "/mcp").status, 405);
}

TEST_F(HttpTransportTest, a_client_gone_mid_call_cancels_it_and_frees_its_slot_at_once) {
  HttpOptions options;
  options.stateless = true;
  options.max_in_flight = 1;
  options.keep_alive = 10ms;
  start(options);
  const int cancelled_before = long_calls_cancelled;
  for (const char* accept : {"text/event-stream", "application/json"}) {
    asio::io_context client_ioc;
    tcp::socket socket(client_ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::string request =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: " + std::string(accept) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kLong.size()) + "\r\n\r\n" + kLong;
    const int started = long_calls_started;
    const int cancelled = long_calls_cancelled;
    asio::write(socket, asio::buffer(request));
    ASSERT_TRUE(eventually([&] { return long_calls_started > started; })) << accept;  // the call runs
    socket.close();                                                                   // and its client goes away
    ASSERT_TRUE(eventually([&] { return long_calls_cancelled > cancelled; })) << accept;
    EXPECT_EQ(post(kPing).status, 200) << accept;  // the slot is free again
  }
  EXPECT_EQ(long_calls_cancelled - cancelled_before, 2);
}

TEST_F(HttpTransportTest, ending_a_session_cancels_its_calls) {
  start({});
  const int cancelled_before = long_calls_cancelled;
  const auto sid = open_session();
  const int started_before = long_calls_started;
  std::thread ender([&] {
    ASSERT_TRUE(eventually([&] { return long_calls_started > started_before; }));  // the call runs
    EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", sid}}).status, 200);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto reply = post(kLong, {{"Mcp-Session-Id", sid}});
  ender.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(json::parse(reply.body)["error"]["message"], "Request cancelled: the session has ended");
  ASSERT_TRUE(eventually([&] { return long_calls_cancelled > cancelled_before; }));
  EXPECT_EQ(long_calls_cancelled - cancelled_before, 1);
}

TEST_F(HttpTransportTest, version_and_host_headers_are_checked) {
  start({});
  const auto sid = open_session();
  struct Case {
    std::map<std::string, std::string> headers;
    int status;
  };
  const Case cases[] = {
      {{{"MCP-Protocol-Version", "2025-06-18"}}, 200},
      {{{"MCP-Protocol-Version", "2025-03-26"}}, 200},
      {{{"MCP-Protocol-Version", "2024-11-05"}}, 200},
      {{{"MCP-Protocol-Version", "1900-01-01"}}, 400},
      {{{"MCP-Protocol-Version", ""}}, 400},
      {{{"Host", "localhost:8080"}}, 200},
      {{{"Host", "[::1]:8080"}}, 200},
      {{{"Host", "127.0.0.2"}}, 200},
      {{{"Host", "evil.example"}}, 403},
      {{{"Host", "evil.example:8080"}}, 403},
      {{{"Host", "localhost.evil.example"}}, 403},
      {{{"Host", "127.0.0.1.evil.example"}}, 403},
  };
  for (auto c : cases) {
    c.headers["Mcp-Session-Id"] = sid;
    EXPECT_EQ(post(kPing, c.headers).status, c.status) << c.headers.begin()->first << ": " << c.headers.begin()->second;
  }
  EXPECT_EQ(send(http::verb::get, "/health", "", {{"Host", "evil.example"}}).status, 403);
}

// A request with two Host headers is refused as malformed whichever comes first, on every path:
// checking one of them would let the other name any site.
TEST_F(HttpTransportTest, two_host_headers_are_a_bad_request) {
  start({});
  const auto answer = [&](const std::string& request) { return raw(request).status; };
  const std::string local = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string foreign = "Host: evil.example\r\n";
  const std::string post =
      "POST /mcp HTTP/1.1\r\nAccept: application/json\r\nContent-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(kInitialize.size()) + "\r\n";
  const std::string health = "GET /health HTTP/1.1\r\n";
  for (const auto& start_line : {post, health}) {
    const std::string body = start_line == post ? kInitialize : "";
    EXPECT_EQ(answer(start_line + local + "\r\n" + body), 200) << start_line;
    EXPECT_EQ(answer(start_line + local + foreign + "\r\n" + body), 400) << start_line;
    EXPECT_EQ(answer(start_line + foreign + local + "\r\n" + body), 400) << start_line;
    EXPECT_EQ(answer(start_line + local + local + "\r\n" + body), 400) << start_line;
  }
}

// Requests whose headers name no single host or origin, or that the parser cannot read, are
// refused with 400 (431 for headers too large) and the connection closed: a check of one of two Origin headers would let the
// other pass, and an HTTP/1.1 request without Host would pass the loopback check unchecked.
TEST_F(HttpTransportTest, ambiguous_hostless_and_unreadable_requests_are_a_bad_request) {
  start({});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string local = "Origin: http://localhost:3000\r\n";
  const std::string foreign = "Origin: http://evil.example\r\n";
  const std::string post =
      "POST /mcp HTTP/1.1\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(kInitialize.size()) + "\r\n";
  struct Case {
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"GET /health HTTP/1.1\r\n" + host + local + "\r\n", 200},
      {"GET /health HTTP/1.1\r\n" + host + local + foreign + "\r\n", 400},
      {"GET /health HTTP/1.1\r\n" + host + foreign + local + "\r\n", 400},
      {"GET /health HTTP/1.1\r\n" + host + local + local + "\r\n", 400},
      {post + host + foreign + local + "\r\n" + kInitialize, 400},
      {post + host + local + "\r\n" + kInitialize, 200},
      // HTTP/1.1 requires Host; HTTP/1.0 did not know it.
      {"GET /health HTTP/1.1\r\n\r\n", 400},
      {post + "\r\n" + kInitialize, 400},
      {"GET /health HTTP/1.0\r\n\r\n", 200},
      // What the parser refuses.
      {"GET /health HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n", 400},
      {"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX\x01: y\r\n\r\n", 400},
      {"GET /health HTTP/7.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n", 400},
      // Headers beyond the 64 KiB the server reads: too large, which the client can mend.
      {"GET /health HTTP/1.1\r\n" + host + "X-Filler: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto reply = raw(c.request);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 400 || c.status == 431) {
      EXPECT_EQ(reply.header("Connection"), "close");
    }
  }
}

// A client that writes a request whole before it reads the answer (as many do) gets the answer
// to one refused partway: an oversized body is read on and dropped instead of reset.
TEST_F(HttpTransportTest, a_refused_request_written_whole_still_gets_its_answer) {
  HttpOptions options;
  options.max_body_bytes = 1 << 20;
  start(options);
  const std::string body(4 << 20, 'a');
  const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nAccept: application/json\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raw(request).status, 413);
  EXPECT_EQ(send(http::verb::get, "/health").status, 200);
}

// A chunked body's trailer is held to the limits of a header: one field too long for the parser
// or a trailer larger than the server reads is refused, and the server goes on serving.
TEST_F(HttpTransportTest, a_chunked_body_s_trailer_is_bounded_and_never_ends_the_server) {
  start({});
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
  std::ostringstream size;
  size << std::hex << kInitialize.size();
  const std::string body = size.str() + "\r\n" + kInitialize + "\r\n0\r\n";
  std::string many_fields;
  for (int i = 0; many_fields.size() < 300 * 1024; ++i)
    many_fields += "X-T" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string trailer;
    int status;
  };
  const Case cases[] = {
      {"a small trailer", "X-T: a\r\n", 200},
      {"one field of 65535 bytes", "X-T: " + std::string(65535, 'a') + "\r\n", 431},
      {"300 KiB of fields", many_fields, 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written whole before the answer is read: what comes after the refusal is taken and dropped,
    // so that neither the write nor the answer is lost to a reset.
    const auto reply = raw(head + body + c.trailer + "\r\n");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(send(http::verb::get, "/health").status, 200);  // still serving
  }
}

TEST_F(HttpTransportTest, batches_only_for_a_session_that_agreed_to_the_batch_revision) {
  start({});
  const std::string batch = "[" + kPing + "," + kList + "]";
  const auto old_session =
      post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  const auto old_sid = old_session.header("Mcp-Session-Id");
  EXPECT_EQ(json::parse(old_session.body)["result"]["protocolVersion"], "2025-03-26");
  const auto answered = post(batch, {{"Mcp-Session-Id", old_sid}});
  ASSERT_EQ(answered.status, 200);
  const auto replies = json::parse(answered.body);
  ASSERT_TRUE(replies.is_array());
  EXPECT_EQ(replies.size(), 2u);
  const auto refused = post(batch, {{"Mcp-Session-Id", open_session()}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(json::parse(refused.body)["error"]["code"], -32600);
}

// The sessions' clock, moved by the test only: expiry is seen without waiting for it.
struct TestClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(3'600'000'000'000);
  void advance(std::chrono::nanoseconds by) const { *ns += by.count(); }
  std::function<std::chrono::steady_clock::time_point()> function() const {
    return [ns = ns] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns->load())); };
  }
};

// With the table full, the session idle longest gives way, one never used first; a session with
// a call running stays, and only when every session is in use is a new one refused.
TEST_F(HttpTransportTest, the_session_idle_longest_gives_way_when_the_table_is_full) {
  const TestClock clock;
  HttpOptions options;
  options.max_sessions = 2;
  options.clock = clock.function();
  start(options);
  const auto used = open_session();
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 200);
  clock.advance(1s);
  const auto unused = open_session();
  clock.advance(1s);
  const auto second = open_session();  // the unused one gives way, though the used one is older
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", unused}}).status, 404);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 200);
  clock.advance(1s);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", second}}).status, 200);
  clock.advance(1s);
  const auto third = open_session();  // both used: the one idle longest ("used") gives way
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 404);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", second}}).status, 200);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", third}}).status, 200);

  // "second" runs a call: though idle longest, it stays, and "third" goes. With both busy, a
  // new session is refused.
  clock.advance(1s);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", third}}).status, 200);
  const int started_before = long_calls_started;
  std::thread caller([&] { post(kLong, {{"Mcp-Session-Id", second}}); });
  EXPECT_TRUE(eventually([&] { return long_calls_started > started_before; }));
  const auto fourth = open_session();
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", third}}).status, 404);
  std::thread caller2([&] { post(kLong, {{"Mcp-Session-Id", fourth}}); });
  EXPECT_TRUE(eventually([&] { return long_calls_started > started_before + 1; }));
  EXPECT_EQ(post(kInitialize).status, 503);
  EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", second}}).status, 200);
  EXPECT_EQ(send(http::verb::delete_, "/mcp", "", {{"Mcp-Session-Id", fourth}}).status, 200);
  caller.join();
  caller2.join();
}

TEST_F(HttpTransportTest, idle_sessions_expire) {
  const TestClock clock;
  HttpOptions options;
  options.session_idle_timeout = 50ms;
  options.clock = clock.function();
  start(options);
  const auto sid = open_session();
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 200);
  clock.advance(50ms);  // idle for exactly the timeout: still open, and used again now
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 200);
  clock.advance(51ms);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", sid}}).status, 404);
}

// A session that never went past initialize has a minute, however long the idle timeout; a
// session in use keeps the idle timeout.
TEST_F(HttpTransportTest, unused_sessions_expire_after_a_minute) {
  const TestClock clock;
  HttpOptions options;
  options.session_idle_timeout = std::chrono::minutes(30);
  options.clock = clock.function();
  start(options);
  const auto unused = open_session();
  const auto used = open_session();
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 200);
  clock.advance(61s);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 200);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", unused}}).status, 404);
  const auto later = open_session();
  clock.advance(std::chrono::minutes(29));
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", used}}).status, 200);
  EXPECT_EQ(post(kList, {{"Mcp-Session-Id", later}}).status, 404);
}

}  // namespace
}  // namespace tessaly::mcp

namespace tessaly::mcp {
namespace {

// The read time limit: a client that sends half a request, or that keeps its connection open
// after a reply and sends nothing more, is closed once the limit has passed; one that finishes
// its request in time is answered.
TEST_F(HttpTransportTest, connections_silent_past_the_header_time_limit_are_closed) {
  HttpOptions options;
  options.header_timeout = 100ms;
  start(options);
  const std::string ping =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
  const std::string initialize =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(kInitialize.size()) + "\r\n\r\n" + kInitialize;
  // How long until the server closes the connection, after the given text was sent.
  const auto closed_after = [&](const std::string& text) {
    asio::io_context client_ioc;
    tcp::socket socket(client_ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // A server that never closes fails the test instead of holding it.
    const timeval guard{3, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    asio::write(socket, asio::buffer(text));
    const auto start = std::chrono::steady_clock::now();
    std::string received;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(received), ec);  // until the server closes
    return std::make_pair(std::chrono::steady_clock::now() - start, received);
  };
  const auto [half, half_text] = closed_after(ping.substr(0, 30));
  EXPECT_GE(half, 90ms);
  EXPECT_LT(half, 2s);
  EXPECT_TRUE(half_text.empty()) << half_text;
  const auto [idle, idle_text] = closed_after(initialize);
  EXPECT_GE(idle, 90ms);
  EXPECT_LT(idle, 2s);
  EXPECT_NE(idle_text.find("\"protocolVersion\""), std::string::npos) << idle_text;  // answered, then closed
}

TEST_F(HttpTransportTest, idle_strangers_give_way_to_a_client_with_the_token) {
  HttpOptions options;
  options.bearer_token = "s3cret";
  options.max_connections = 8;
  options.max_connections_per_peer = 6;
  start(options);
  // More idle connections than the table holds, none of which ever sends a request.
  asio::io_context client_ioc;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<tcp::socket>(client_ioc));
    idle.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  // The real client is still served, more than once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(kInitialize, {{"Authorization", "Bearer s3cret"}}).status, 200);
  // The oldest strangers were closed.
  const timeval guard{3, 0};
  ::setsockopt(idle.front()->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  char byte = 0;
  boost::system::error_code ec;
  EXPECT_EQ(idle.front()->read_some(asio::buffer(&byte, 1), ec), 0u);
  EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

}  // namespace
}  // namespace tessaly::mcp
