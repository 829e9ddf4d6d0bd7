#include "tessaly/common/jsonrpc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rpc = tessaly::common::jsonrpc;
using nlohmann::json;

// The exact texts peers receive: members in name order, data only when set, ids of every kind.
TEST(JsonRpcEnvelope, EachKindHasItsExactText) {
  const struct {
    json value;
    std::string text;
  } cases[] = {
      {rpc::request(7, "tools/call", {{"name", "t"}}),
       R"({"id":7,"jsonrpc":"2.0","method":"tools/call","params":{"name":"t"}})"},
      {rpc::notification("notifications/initialized", json::object()),
       R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})"},
      {rpc::result("a", {{"z", 1}, {"a", 2}}), R"({"id":"a","jsonrpc":"2.0","result":{"a":2,"z":1}})"},
      {rpc::result(nullptr, json::object()), R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {rpc::error(3, -32601, "method not found: x"),
       R"({"error":{"code":-32601,"message":"method not found: x"},"id":3,"jsonrpc":"2.0"})"},
      {rpc::error(nullptr, -32700, "Parse error", {{"at", 4}}),
       R"({"error":{"code":-32700,"data":{"at":4},"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.dump(), c.text);
}

// The head of a reply written as text, completed by the caller, reads back as the same reply.
TEST(JsonRpcEnvelope, ReplyHeadCompletesToTheSameReply) {
  const std::string text = rpc::reply_head("18446744073709551616", "result") + R"({"ok":true})" + "}";
  EXPECT_EQ(text, R"({"id":18446744073709551616,"jsonrpc":"2.0","result":{"ok":true}})");
  EXPECT_EQ(json::parse(rpc::reply_head("\"x\"", "error") + rpc::error_object(1, "m").dump() + "}"),
            rpc::error("x", 1, "m"));
}

}  // namespace
