/*
 * Exercises the blocking call that a restore uses to talk to a node, and pins the exact text of
 * its failures. A default context leads to the program's own node, found through its cookie and
 * configuration files; a context holding a SeparateNode leads to that node's cookie file and port,
 * with shorter texts. The simulated node supplies real answers and injected faults, while the
 * capturing node returns one fixed body and records what it was sent. The rescan flag is shared
 * with node_rpc, so tests that raise it also lower it again.
 */
#include "wallet/restore_call.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/capture_node.h"
#include "node_rpc/node_exchange.h"
#include "node_rpc/node_rpc.h"
#include "support/node_sim_env.h"

namespace qs::wallet {
namespace {

using namespace std::chrono_literals;

const WordsRestoreContext kOwnNode{};

// Timeouts and failed connections add a colon and a reason to this text; an unreadable body or a
// bad HTTP status leaves it bare.
std::string lost(const std::string& method) { return "노드와의 연결이 끊겼습니다 (" + method + ")"; }

class RestoreCallSim : public test::SimSuite {
 protected:
  // An ASSERT can leave a test early, so the rescan flag and the simulated rescan time are reset
  // here and not at the end of a test body.
  void TearDown() override {
    set_wallet_rescan_active(false);
    env_->result("sim_set", R"([{"rescan_seconds":0}])");
  }
  test::SimNode& node() { return env_->node; }
};

TEST_F(RestoreCallSim, RescanPassesTheGuardThatStopsTheOrdinaryPath) {
  set_wallet_rescan_active(true);
  EXPECT_EQ(node_rpc("rescanblockchain", Json::array()).message(), kRescanRefusedText);
  // Counted after the refused call, so the increase by one belongs to restore_node_call alone.
  const int before = env_->calls_of("rescanblockchain");
  auto r = restore_node_call(kOwnNode, kRestoreRescanMethod, kRestoreRescanSeconds, Json::array());
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE((*r)["stop_height"].is_number_integer());
  EXPECT_EQ(env_->calls_of("rescanblockchain"), before + 1);
}

TEST_F(RestoreCallSim, AbortedRescanGivesTheNodeMessage) {
  // A long rescan; meanwhile only "abortrescan" gets through the ordinary path.
  env_->result("sim_set", R"([{"rescan_seconds":60}])");
  set_wallet_rescan_active(true);
  // The call blocks until the node answers, so it needs a thread of its own while this one sends
  // the abort.
  auto rescan = std::async(std::launch::async, [] {
    return restore_node_call(kOwnNode, "rescanblockchain", kRestoreRescanSeconds, Json::array());
  });
  Result<Json> aborted = Json(false);
  // The other thread may not have reached the node yet, and until then there is no rescan to
  // abort. The loop therefore asks up to 200 times with 50 ms between, about ten seconds, and
  // checks each time that an ordinary method is still refused.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(node_rpc("getblockcount", Json::array()).message(), kRescanRefusedText);
    aborted = node_rpc("abortrescan", Json::array());
    if (aborted && *aborted == true) break;
    std::this_thread::sleep_for(50ms);
  }
  // Leaving here still waits for the thread: the destructor of a future from std::async blocks
  // until the call has returned.
  ASSERT_TRUE(aborted && *aborted == true);
  auto r = rescan.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "rescanblockchain: Rescan aborted by user.");
}

TEST_F(RestoreCallSim, FailureTexts) {
  struct Case {
    const char* kind;
    const char* extra;
    std::string expected;
  };
  const Case cases[] = {
      {"delay", "", lost("rescanblockchain") + ": 시간 초과"},
      {"drop", "", lost("rescanblockchain") + ": 연결"},
      {"drop_after", "", lost("rescanblockchain") + ": 연결"},
      {"not_json", "", lost("rescanblockchain")},
      {"status", R"("status":401)", lost("rescanblockchain")},
      {"no_result", "", "rescanblockchain: response had no result"},
      {"error", R"("code":-1,"message":"Rescan aborted")", "rescanblockchain: Rescan aborted"},
      {"error", R"("code":-4,"message":"THIS COMMAND IS NOT YET ACTIVE!")",
       "rescanblockchain: THIS COMMAND IS NOT YET ACTIVE!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The fault waits 3 seconds while the call allows 1, which is what turns the "delay" case into
    // a timeout.
    node().fault(c.kind, "rescanblockchain", 3, 1, c.extra);
    auto r = restore_node_call(kOwnNode, "rescanblockchain", 1, Json::array());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), c.expected);
    // Keeps a fault that was not used up from reaching the next case.
    node().clear_faults();
  }
  // Null is a result.
  node().fault("result", "rescanblockchain", 0, 1, R"("result":null)");
  auto r = restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array());
  ASSERT_TRUE(r) << r.message();
  // An explicit null succeeds, whereas the "no_result" case above, with the member absent, is an
  // error.
  EXPECT_TRUE(r->is_null());
}

TEST(RestoreCallRequest, SameRequestAsTheCallPathAndOddErrors) {
  {
    // The error object has a code but no message, so the text falls back to "unknown error".
    test::CaptureNode node(R"({"result":null,"error":{"code":-1}})");
    auto r = restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array());
    EXPECT_EQ(r.message(), "rescanblockchain: unknown error");
    auto seen = node.requests();
    // One call must be one request; a silent repeat would show as a second entry.
    ASSERT_EQ(seen.size(), 1u);
    // Compared as text, so the order of the members, the id and the empty params array are all
    // fixed.
    EXPECT_EQ(seen[0].body, R"({"jsonrpc":"1.0","id":"tessel-works","method":"rescanblockchain","params":[]})");
    EXPECT_NE(seen[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  }
  {
    // An error that is not null outweighs a result beside it, even when it is a plain string.
    test::CaptureNode node(R"({"error":"odd","result":1})");
    EXPECT_EQ(restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array()).message(),
              "rescanblockchain: unknown error");
  }
  {
    // The body is valid JSON but no object, so it counts as an answer without a result and not as
    // a lost connection.
    test::CaptureNode node(R"([1])");
    EXPECT_EQ(restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array()).message(),
              "rescanblockchain: response had no result");
  }
}

TEST(RestoreCallRequest, AnAnswerOverItsBoundIsALostConnection) {
  // The wrapper adds 13 bytes to a string that already fills the bound. The body is otherwise
  // valid JSON, so only its size can make the call fail.
  test::CaptureNode node(R"({"result":")" + std::string(node_answer_bound("rescanblockchain"), 'x') + R"("})");
  EXPECT_EQ(restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array()).message(), lost("rescanblockchain"));
}

class RestoreCallFiles : public ::testing::Test {
 protected:
  // Must stay ahead of home, which is built from this path and is destroyed before the directory.
  test::TempDir dir{"qs-restore-files"};
  test::NodeHome home{dir.path()};
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call reads it.
  void put(const char* name, const std::string& text) { std::ofstream(dir.path() / name, std::ios::trunc) << text; }
};

TEST_F(RestoreCallFiles, CredentialsAndNoNode) {
  auto none = restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array());
  // rfind with position 0 matches at the start only, which leaves the rest of the message open.
  EXPECT_EQ(none.message().rfind("Could not read ", 0), 0u) << none.message();
  put(".cookie", "nocolon");
  EXPECT_EQ(restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array()).message(), kMalformedCookieText);
  put(".cookie", "u:p");
  put("dorod.conf", "rpcport=" + std::to_string(test::free_loopback_port()) + "\n");
  // The credentials are now well formed, so the call gets as far as connecting, and nothing
  // listens on the chosen port.
  EXPECT_EQ(restore_node_call(kOwnNode, "rescanblockchain", 10, Json::array()).message(),
            lost("rescanblockchain") + ": 연결");
}

TEST(RestoreCallSeparate, GoesToTheRestoresOwnNodeOnly) {
  test::SimNodeOptions o;
  o.cookie_auth = true;
  test::SimNode separate(o);
  ASSERT_TRUE(separate.start()) << separate.last_error() << separate.stderr_text();
  const WordsRestoreContext ctx{SeparateNode{separate.netdir() / ".cookie", separate.port()}};

  // The program's own node files name nothing usable: they are not read.
  test::TempDir home_dir("qs-restore-home");
  test::NodeHome home(home_dir.path());
  // A call that read the program's own cookie would end in the malformed cookie text.
  std::ofstream(home_dir.path() / ".cookie") << "nocolon";
  set_wallet_rescan_active(true);  // not this call's business either

  auto r = restore_node_call(ctx, "rescanblockchain", 60, Json::array());
  set_wallet_rescan_active(false);
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE((*r)["stop_height"].is_number_integer());

  EXPECT_EQ(restore_node_call(ctx, "walletlock", 60, Json::array()).message(),
            "walletlock: Error: running with an unencrypted wallet, but walletlock was called.");
  separate.fault("no_result", "getblockcount");
  auto no_result = restore_node_call(ctx, "getblockcount", 60, Json::array());
  ASSERT_TRUE(no_result) << no_result.message();
  // Here a missing result reads as null and succeeds, while the program's own node gives "response
  // had no result" for it.
  EXPECT_TRUE(no_result->is_null());
  separate.fault("not_json", "getblockcount");
  EXPECT_EQ(restore_node_call(ctx, "getblockcount", 60, Json::array()).message(), "노드와의 연결이 끊겼습니다.");
  separate.fault("error", "getblockcount", 0, 1, R"("code":-1,"message":7)");
  // A message that is not a string becomes "error" on this path, not "unknown error".
  EXPECT_EQ(restore_node_call(ctx, "getblockcount", 60, Json::array()).message(), "getblockcount: error");

  // A missing cookie, a malformed one and a node that is not listening all end in the same text.
  const WordsRestoreContext no_cookie{SeparateNode{home_dir.path() / "missing.cookie", separate.port()}};
  EXPECT_EQ(restore_node_call(no_cookie, "getblockcount", 60, Json::array()).message(), "노드에 닿지 못했습니다.");
  const WordsRestoreContext bad_cookie{SeparateNode{home_dir.path() / ".cookie", separate.port()}};
  EXPECT_EQ(restore_node_call(bad_cookie, "getblockcount", 60, Json::array()).message(), "노드에 닿지 못했습니다.");
  // Good credentials, nobody listening.
  std::ofstream(home_dir.path() / "up.cookie") << "__cookie__:abc\n";
  separate.stop();
  EXPECT_EQ(restore_node_call(WordsRestoreContext{SeparateNode{home_dir.path() / "up.cookie", separate.port()}},
                              "getblockcount", 60, Json::array())
                .message(),
            "노드에 닿지 못했습니다.");
}

}  // namespace
}  // namespace qs::wallet
