/*
 * Runs node_exchange against a loopback server that stores each request body and gives one fixed
 * reply, so a test can check both what was sent and what came back. The request test compares the
 * stored text with a written-out JSON object. The two reply tests ask with getblockcount and
 * dumpprivkey, to take the plain and the wiping reading path over the same bytes. The last test
 * puts a semaphore with one permit in front of the exchange and watches who still waits for it
 * under a cancelled scope.
 */
#include "node_rpc/node_exchange.h"

#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fair_semaphore.h"
#include "runtime/wait_cancel.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using testing::Connection;
using testing::http_answer;
using testing::LoopbackServer;

// A node of its own that records each request body and answers `reply`.
struct RecordingNode {
  explicit RecordingNode(std::string reply) : reply_(std::move(reply)) {}
  std::vector<std::string> bodies() {
    // Connections append to the list while a test reads it, so the caller gets a copy made under
    // the lock.
    std::lock_guard lock(mu_);
    return bodies_;
  }
  NodeRoute route() {
    // The stream is a temporary, closed at the end of this statement, so the cookie is written out
    // before the route naming it is returned. Each call writes the file again.
    std::ofstream(dir.path() / ".cookie") << "user:pw\n";
    return NodeRoute{.cookie = dir.path() / ".cookie", .port = server.port()};
  }

  test::TempDir dir{"qs-node-exchange"};

 private:
  std::string reply_;
  std::mutex mu_;
  std::vector<std::string> bodies_;

 public:
  // Declared last on purpose: members are built in order and destroyed in reverse, so the reply,
  // mutex, list and folder exist before the handler can run and outlive the server.
  LoopbackServer server{[this](Connection& c) {
    while (auto r = c.read_request()) {
      {
        std::lock_guard lock(mu_);
        // Stored before the answer is written, so once an exchange has its result, its own body is
        // already the last in the list.
        bodies_.push_back(r->body);
      }
      c.write(http_answer(200, reply_));
    }
  }};
};

TEST(NodeExchangeRequest, IsTheJsonRpcObjectWrittenOut) {
  struct Case {
    const char* name;
    std::string method;
    std::string id;
    Json params;
  };
  const Case cases[] = {
      {"plain", "getblockcount", "tessel-works", Json::array()},
      {"nested parameters", "listtransactions", "id",
       Json::array({"*", 100, Json::object({{"a", Json::array({true, nullptr, -1.5})}}), "é \"q\"\n"})},
      {"names that need escaping", "we\"ird\\name\x01", "tab\tid", Json::object({{"k", "v"}})},
      {"not ASCII", "résumé", "ид", Json::array({"ü"})},
  };
  // One node serves every case and its reply keeps the id "x", so a Result is expected even where
  // the id sent differs.
  RecordingNode node(R"({"result":1,"error":null,"id":"x"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeExchangeOutcome out =
        node_exchange({.method = c.method, .params = c.params, .id = c.id, .limit = 5000ms, .route = node.route()});
    ASSERT_EQ(out.kind, NodeOutcome::Result) << out.detail;
    Json expected = Json::object();
    expected["jsonrpc"] = "1.0";
    expected["id"] = c.id;
    expected["method"] = c.method;
    expected["params"] = c.params;
    ASSERT_FALSE(node.bodies().empty());
    // Compared as text, not as parsed values: escaping, spacing and key order must match what
    // json_write gives.
    EXPECT_EQ(node.bodies().back(), json_write(expected));
  }
}

TEST(NodeExchangeRequest, AnswersOfEverySizeComeBackWhole) {
  // A secret method's answer is read on the wiping path, others are not:
  // both must hand back the same result.
  for (std::size_t size : {std::size_t{0}, std::size_t{20}, std::size_t{2048}, std::size_t{200 * 1024}}) {
    const std::string text(size, 'r');
    RecordingNode node(R"({"result":")" + text + R"(","error":null,"id":"x"})");
    for (std::string_view method : {"getblockcount", "dumpprivkey"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(size));
      const NodeExchangeOutcome out =
          node_exchange({.method = method, .params = Json::array(), .id = "x", .limit = 5000ms, .route = node.route()});
      ASSERT_EQ(out.kind, NodeOutcome::Result) << out.detail;
      EXPECT_EQ(out.result, Json(text));
    }
  }
}

// A reply is read in place on the plain path and parsed whole on the
// wiping one: both give the same outcome for every shape the node may
// answer, faults included.
TEST(NodeExchangeReply, ReadInPlaceAsAWholeParseReadsIt) {
  const char* replies[] = {
      R"({"result":7,"error":null,"id":"x"})",
      R"( { "id" : "x" , "result" : {"a":[1,{"b":null}]} , "error" : null } )",
      R"({"result":null,"error":{"code":-8,"message":"Block height out of range"},"id":"x"})",
      R"({"result":1,"error":{"code":"odd","message":5},"id":"x"})",
      R"({"result":1,"result":2,"error":null})",
      R"({"error":{"code":-1,"message":"first"},"error":null,"result":3})",
      R"({"error":null,"id":"x"})",
      R"({})",
      R"([1,2])",
      R"("text")",
      R"({"result":1,"error":null} trailing)",
      R"({"result":1,"error":nul})",
      R"({"result":1,)",
      R"({"result":1,"error":null,})",
      R"({"result":"\u00e9\ud83d\ude00","error":null})",
      "",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    RecordingNode node(reply);
    const auto ask = [&](std::string_view method) {
      return node_exchange(
          {.method = method, .params = Json::array(), .id = "x", .limit = 5000ms, .route = node.route()});
    };
    const NodeExchangeOutcome in_place = ask("getblockcount");
    const NodeExchangeOutcome whole = ask("dumpprivkey");
    // The two outcomes are held against each other, not against a fixed value. For the reply with
    // "result" first 1 and then 2, for instance, both paths must settle on the same one.
    EXPECT_EQ(in_place.kind, whole.kind);
    EXPECT_EQ(in_place.result, whole.result);
    EXPECT_EQ(in_place.error_message, whole.error_message);
    EXPECT_EQ(in_place.error_code, whole.error_code);
    EXPECT_EQ(in_place.detail, whole.detail);
  }
}

// A read whose caller's work was called off (its client went away) waits
// no longer for a turn at the node and asks it nothing; a write, once asked
// for, still waits its turn and goes out.
TEST(NodeExchangeTurns, ACalledOffReadGivesUpItsWaitAndAWriteDoesNot) {
  RecordingNode node(R"({"result":1,"error":null,"id":"x"})");
  const Json params = Json::array();
  FairSemaphore turns(1);
  WaitCancel cancel;
  // Cancelled before either round starts and never reset, so both the read and the write run with
  // their caller already gone.
  cancel.cancel();
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    turns.acquire();  // the only turn is someone else's
    const size_t asked_before = node.bodies().size();
    std::future<NodeExchangeOutcome> out = std::async(std::launch::async, [&] {
      const WaitCancelScope scope(&cancel);
      // Both rounds ask the same method; send_once alone makes the second one a write.
      return node_exchange({.method = "getblockcount",
                            .params = params,
                            .id = "x",
                            .limit = 30000ms,
                            .route = node.route(),
                            .send_once = write,
                            .permits = &turns});
    });
    // The write must be seen queued before the turn is freed, which shows it did wait. The read
    // must finish while the turn is still held, and within 20 s, short of its 30 s limit, so the
    // cancel ended it and not the clock.
    if (write)
      EXPECT_TRUE(test::eventually([&] { return turns.waiting() == 1; }));
    else
      EXPECT_EQ(out.wait_for(20s), std::future_status::ready);
    turns.release();
    const NodeExchangeOutcome o = out.get();
    EXPECT_EQ(o.kind == NodeOutcome::Result, write) << o.detail;
    EXPECT_EQ(o.timed_out, !write);
    // The read leaves the count at 0; the write then takes it from 0 to 1.
    EXPECT_EQ(node.bodies().size(), asked_before + (write ? 1 : 0));
  }
  // The single permit is back: the abandoned wait took none, and the write returned the one it
  // used.
  EXPECT_EQ(turns.available(), 1u);
}

}  // namespace
}  // namespace qs
