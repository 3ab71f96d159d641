// The server's own four handlers against the simulated node and the
// Electrum-style and explorer stand-ins.
#include "shop_server/core_routes.h"

#include <gtest/gtest.h>

#include "ai/usage_counters.h"
#include "base/clock.h"
#include "base/json.h"
#include "chain/electrum_client.h"
#include "chain/outside_services.h"
#include "chain/public_explorer.h"
#include "net/router.h"
#include "shop_server/routes.h"
#include "shop_server/tokens.h"
#include "support/answer_json.h"
#include "support/node_sim_env.h"
#include "support/parallel_calls.h"
#include "support/sim_node.h"

namespace qs::shop_server {
namespace {

// Sixty-four lower-case hex letters, the length and case a block hash must have to pass. The
// refused cases are built from it by cutting one letter, adding one, or swapping the first for a
// capital.
const std::string kHash(64, 'a');
// This text and the next are whole response bodies, compared byte for byte, so a change of wording
// in the handler has to be repeated here.
const std::string kStartNode =
    R"({"error":"Start the local node and check its address, asset and transaction indexes, then retry."})";
const std::string kIncomplete =
    R"({"error":"The local node returned an incomplete network status; retry when it is ready."})";

// Gives one member of a JSON object, key included, without the outer braces. That is the form
// answer_info() passes on to the simulated node.
std::string chain_info(const std::string& members) {
  return R"("result":{)" + members + "}";
}
// Each argument is raw JSON text, so a string brings its own quotes. That lets a case put a value
// of the wrong type in a member, such as "\"0.5\"" for the progress. The initial-download flag is
// fixed at false here; cases that need it absent call chain_info() themselves.
std::string good_info(const std::string& chain = "\"main\"", const std::string& blocks = "10",
                      const std::string& headers = "10", const std::string& hash = "\"" + kHash + "\"",
                      const std::string& progress = "0.5") {
  return chain_info(R"("chain":)" + chain + R"(,"blocks":)" + blocks + R"(,"headers":)" + headers +
                    R"(,"bestblockhash":)" + hash + R"(,"initialblockdownload":false,"verificationprogress":)" +
                    progress);
}

// GoogleTest builds a new fixture for each test, so state_ and usage_ start clean every time. The
// network status is remembered outside them, which is why SetUp() has to clear it by a separate
// call.
class CoreRoutes : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    state_ = empty_server_state();
    state_.owner_token->set(kOwner);
    state_.role_tokens->set({{"staff", kStaff}, {"scanner", std::string(64, '3')}});
    state_.expires_at->set(now_unix() + 1000);
    usage_.state = ai::AiUsageState{};
    // The state keeps a pointer to the fixture's own counters, so a test edits usage_ and the next
    // handler call sees the change.
    state_.ai_usage = &usage_;
    forget_network_status_for_tests();
  }
  // A request from this computer's own page.
  ServerRequest own_page(const char* method, const std::string& target, const std::string& token = "") {
    ServerRequest r;
    r.method = method;
    r.target = target;
    r.headers.add("host", "127.0.0.1:8790");
    r.headers.add("sec-fetch-site", "same-origin");
    // An empty token adds no header at all, so passing "" tests a request without credentials, not
    // one with an empty header value.
    if (!token.empty()) r.headers.add("x-quorn-token", token);
    r.peer = PeerAddress{"127.0.0.1", 40000};
    return r;
  }
  // Goes round the route and its HTTP status. A failure arrives as a Result whose message is the
  // bare error text, without the {"error":...} wrapping that the route's body has.
  Result<Json> network() { return test::answer_json(network_status_answer()); }
  void answer_info(const std::string& result) { env_->node.fault("result", "getblockchaininfo", 0, 1, result); }

  static inline const std::string kOwner = std::string(64, '1');
  static inline const std::string kStaff = std::string(64, '2');
  ServerState state_;
  ai::AiUsageCounters usage_;
};

// Pairs the values on either side of each limit. Block counts stop at 2^53-1, the top of the range
// in which a double holds every integer exactly, so 9007199254740991 passes and 9007199254740992
// is refused. Progress runs from 0 to 1 inclusive, and -0.0 passes because it compares equal to 0.
TEST_F(CoreRoutes, NetworkStatusChecksTheChainReading) {
  struct Case {
    const char* what;
    std::string info;
    bool ok;
  } cases[] = {
      {"sound", good_info(), true},
      {"signet", good_info("\"signet\""), false},
      {"headers one below blocks", good_info("\"main\"", "10", "9"), false},
      {"2^53 blocks", good_info("\"main\"", "9007199254740992", "9007199254740992"), false},
      {"2^53-1 blocks", good_info("\"main\"", "9007199254740991", "9007199254740991"), true},
      {"negative blocks", good_info("\"main\"", "-1", "10"), false},
      {"upper-case hash letter", good_info("\"main\"", "10", "10", "\"A" + kHash.substr(1) + "\""), false},
      {"63-character hash", good_info("\"main\"", "10", "10", "\"" + kHash.substr(1) + "\""), false},
      {"65-character hash", good_info("\"main\"", "10", "10", "\"" + kHash + "a\""), false},
      {"progress integer 1", good_info("\"main\"", "10", "10", "\"" + kHash + "\"", "1"), true},
      {"progress above 1", good_info("\"main\"", "10", "10", "\"" + kHash + "\"", "1.0000001"), false},
      {"progress -0.0", good_info("\"main\"", "10", "10", "\"" + kHash + "\"", "-0.0"), true},
      {"progress as text", good_info("\"main\"", "10", "10", "\"" + kHash + "\"", "\"0.5\""), false},
      // ravend 4.6.1 has no initial-download member: the reading is derived.
      {"no initial-download flag",
       chain_info(R"("chain":"main","blocks":1,"headers":1,"bestblockhash":")" + kHash + R"(","verificationprogress":1)"),
       true},
  };
  // Nothing is forgotten between cases, so this loop relies on network_status_answer() asking the
  // node afresh on each call. A remembered reading would give one case the result of the one
  // before.
  for (const auto& c : cases) {
    answer_info(c.info);
    auto r = network();
    if (c.ok) {
      EXPECT_TRUE(r) << c.what << ": " << (r ? "" : r.message());
    } else {
      // ASSERT, because the next line reads the error message, which makes sense only on a failed
      // result.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(json_write(Json{{"error", r.message()}}), kIncomplete) << c.what;
    }
  }
  answer_info(good_info("\"main\"", "10", "10", "\"" + kHash + "\"", "1"));
  auto whole = network();
  ASSERT_TRUE(whole) << whole.message();
  // Collected in iteration order and compared as a list, so a member that moves fails the test
  // just like one that is missing.
  std::vector<std::string> keys;
  for (auto it = whole->begin(); it != whole->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "chain", "height", "headers", "bestBlockHash", "syncing",
                                            "progress", "hashrate", "peers", "observedAt", "scope"}));
  // Compared as text to show that the node's integer 1 is written back as 1 and not as 1.0.
  EXPECT_EQ(json_write((*whole)["progress"]), "1");
  EXPECT_EQ((*whole)["syncing"], false);
  // Without the member, far from done: syncing.
  answer_info(chain_info(R"("chain":"main","blocks":10,"headers":10,"bestblockhash":")" + kHash +
                         R"(","verificationprogress":0.5)"));
  auto early = network();
  ASSERT_TRUE(early) << early.message();
  // Blocks and headers are both 10, so the heights give no sign of syncing; the progress of 0.5
  // has to. When the flag is present it decides instead: good_info() has the same 0.5 with the
  // flag false and reads as not syncing.
  EXPECT_EQ((*early)["syncing"], true);
  EXPECT_EQ((*whole)["scope"], "local-node-peers");
  EXPECT_EQ((*whole)["version"], 1);
}

TEST_F(CoreRoutes, NetworkStatusFailuresAnswer503WithTheirText) {
  // The node's own message must not reach the caller; the body is the fixed advice text.
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading block index...")");
  ServerRequest req = own_page("GET", "/api/network");
  ServerResponse down = network_route(state_, req);
  EXPECT_EQ(down.status, HttpStatus::unavailable);
  EXPECT_EQ(down.body, kStartNode);

  // Without this, a status remembered from the first request could answer the second, and the
  // signet reading would go untested.
  forget_network_status_for_tests();
  answer_info(good_info("\"signet\""));
  ServerResponse odd = network_route(state_, req);
  EXPECT_EQ(odd.status, HttpStatus::unavailable);
  EXPECT_EQ(odd.body, kIncomplete);
}

// However many phones ask at once, one round of node calls a second
// answers them all.
TEST_F(CoreRoutes, ManyNetworkRequestsAskTheNodeOnceASecond) {
  const int before = env_->calls_of("getblockchaininfo");
  const test::ParallelRun run = test::run_in_parallel(20, 5, [&] {
    ServerRequest req = own_page("GET", "/api/network");
    return network_route(state_, req).status == HttpStatus::ok;
  });
  EXPECT_EQ(run.succeeded, 100);
  // One call to begin with and one more for each second the run lasted: a run of 2 seconds may
  // make 3 calls. It is an upper bound, since the number depends on timing.
  EXPECT_LE(env_->calls_of("getblockchaininfo") - before, 1 + run.seconds);
}

// Peers and hash rate are optional parts. If either can't be read it becomes null by itself, while
// the status still succeeds and the other part keeps its value, as in the case with null peers and
// a rate of 12.5.
TEST_F(CoreRoutes, PeersAndHashRate) {
  const std::string ten_peers = [] {
    std::string s = R"("result":[)";
    for (int i = 0; i < 10; ++i) {
      if (i) s += ",";
      const bool onion = i == 9;
      // No member names the transport, so the handler has to work it out from the address. Peers 0
      // and 1 are inbound and peer 9 is the onion, which gives 2 in, 8 out, 9 ipv4 and 1 onion.
      s += R"({"addr":")" + std::string(onion ? "abcdefgh.onion:8767" : "203.0.113.5:8767") +
           R"(","inbound":)" + (i < 2 ? "true" : "false") + "}";
    }
    return s + "]";
  }();
  struct Case {
    const char* what;
    std::string peers;    // empty: the sim's own
    std::string mining;   // empty: the sim's own
    std::string expect_peers;
    std::string expect_hashrate;
  } cases[] = {
      {"8 out, 2 in, one onion", ten_peers, R"("result":{"networkhashps":0})",
       R"({"total":10,"inbound":2,"outbound":8,"transports":[{"network":"ipv4","count":9},{"network":"onion","count":1}]})",
       "0.0"},
      {"no peers", R"("result":[])", R"("result":{"networkhashps":-1})",
       R"({"total":0,"inbound":0,"outbound":0,"transports":[]})", "null"},
      {"a peer without inbound", R"("result":[{"addr":"1.2.3.4:1"}])", R"("result":{"networkhashps":12.5})", "null",
       "12.5"},
      {"peers not a list", R"("result":{})", R"("result":{})", "null", "null"},
  };
  for (const auto& c : cases) {
    answer_info(good_info());
    env_->node.fault("result", "getpeerinfo", 0, 1, c.peers);
    env_->node.fault("result", "getmininginfo", 0, 1, c.mining);
    auto r = network();
    ASSERT_TRUE(r) << c.what << ": " << r.message();
    EXPECT_EQ(json_write((*r)["peers"]), c.expect_peers) << c.what;
    EXPECT_EQ(json_write((*r)["hashrate"]), c.expect_hashrate) << c.what;
  }
  answer_info(good_info());
  env_->node.fault("error", "getmininginfo", 0, 1, R"("code":-1,"message":"x")");
  env_->node.fault("error", "getpeerinfo", 0, 1, R"("code":-1,"message":"x")");
  auto failing = network();
  ASSERT_TRUE(failing) << failing.message();
  EXPECT_TRUE((*failing)["hashrate"].is_null());
  EXPECT_TRUE((*failing)["peers"].is_null());
}

TEST_F(CoreRoutes, ChainAddressRouteChecksLengthAndQuery) {
  // No source answers: the node has no address index, the others are closed.
  chain::set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  chain::set_electrum_endpoint_for_tests(test::free_loopback_port());
  // Lengths 26 to 35 are accepted. With every source closed, a 502 proves that the address got
  // past the check and a lookup was tried, while a 400 means it was refused first. An extra query
  // parameter does no harm, but a missing address or a byte that is not UTF-8 (%FF) is refused.
  struct Case {
    std::string target;
    int status;
    std::string body;  // empty: not compared
  } cases[] = {
      {"/api/chain/address?address=" + std::string(25, 'R'), 400, R"({"error":"Check the Ravencoin address and retry."})"},
      {"/api/chain/address?address=" + std::string(36, 'R'), 400, R"({"error":"Check the Ravencoin address and retry."})"},
      {"/api/chain/address?address=" + std::string(40, 'R'), 400, R"({"error":"Check the Ravencoin address and retry."})"},
      {"/api/chain/address?address=" + std::string(26, 'R'), 502,
       R"({"error":"Check the local node or configured public address index, then retry."})"},
      {"/api/chain/address?address=" + std::string(35, 'R') + "&x=1", 502, ""},
      {"/api/chain/address", 400, ""},
      {"/api/chain/address?addr=x", 400, ""},
      {"/api/chain/address?address=%FF", 400, ""},
  };
  for (const auto& c : cases) {
    ServerRequest req = own_page("GET", c.target);
    ServerResponse r = chain_address_route(state_, req);
    EXPECT_EQ(http_status_code(r.status), c.status) << c.target;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.target;
    }
  }
  // The endpoint lives outside the fixture, so a new fixture would not undo the closed port set
  // above.
  chain::set_electrum_endpoint_for_tests(0);
}

TEST_F(CoreRoutes, OwnerRoutesRefuseBeforeAnyNodeCall) {
  const int before = env_->calls_of("getbalance") + env_->calls_of("getblockchaininfo");
  // No token, a valid token of the wrong role, and a well-formed but unknown one. All get 401;
  // only the code in the body tells the known role from the rest.
  for (const std::string& token : {std::string(), kStaff, std::string(64, 'f')}) {
    ServerRequest status_req = own_page("GET", "/api/admin/status", token);
    ServerResponse status = admin_status_route(state_, status_req);
    EXPECT_EQ(status.status, HttpStatus::unauthorized) << token;
    EXPECT_EQ(status.body, token == kStaff ? R"({"error":"권한 없음","code":"FORBIDDEN_ROLE"})"
                                           : R"({"error":"권한 없음","code":"BAD_TOKEN"})");
  }
  EXPECT_EQ(env_->calls_of("getbalance") + env_->calls_of("getblockchaininfo"), before);
}

TEST_F(CoreRoutes, OwnerStatusSnapshot) {
  usage_.state.usage.day = 0;  // an old day: both counts start again
  usage_.state.usage.customer = 7;
  ServerRequest req = own_page("GET", "/api/admin/status", kOwner);
  ServerResponse ok = admin_status_route(state_, req);
  ASSERT_EQ(ok.status, HttpStatus::ok) << ok.body;
  // A body that does not parse becomes an empty Json, and the key comparison below then fails.
  Json j = json_parse(ok.body).value_or(Json());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"node", "balance", "lock", "ai"}));
  EXPECT_EQ(json_write(j["ai"]), R"({"asked_today":0,"limit":200,"owner_attempts_today":0,"owner_limit":200})");
  EXPECT_TRUE(j["node"].contains("blocks"));
  EXPECT_TRUE(j["balance"]["confirmed"].is_number_float());
  EXPECT_EQ(json_write(j["lock"]), R"({"encrypted":false,"unlocked":true,"unlocked_until":null})");

  // Counted today: read as they are.
  usage_.state.usage.customer = 3;
  usage_.state.usage.owner = 4;
  // The day was set to 0 above and is not set again here. The counts read as 3 and 4 only because
  // the earlier status request moved the stored day on to today.
  EXPECT_EQ(ai_usage_counts(state_), (std::pair<uint32_t, uint32_t>{3, 4}));
  usage_.state.storage_failed = true;
  // When the counters can't be stored, both read as the full limit of 200, so usage counts as
  // spent and the real 3 and 4 are ignored.
  EXPECT_EQ(ai_usage_counts(state_), (std::pair<uint32_t, uint32_t>{200, 200}));
  usage_.state.storage_failed = false;

  env_->node.fault("error", "getunconfirmedbalance", 0, 1, R"("code":-1,"message":"x")");
  Json unconf_failed = test::answer_json(owner_status_answer(state_));
  // A failed unconfirmed balance falls back to 0.0 and the confirmed one stays. A failed confirmed
  // balance, tested next, empties the whole object.
  EXPECT_EQ(unconf_failed["balance"]["unconfirmed"], 0.0);
  EXPECT_TRUE(unconf_failed["balance"].contains("confirmed"));

  env_->node.fault("error", "getbalance", 0, 1, R"("code":-1,"message":"x")");
  EXPECT_EQ(json_write(test::answer_json(owner_status_answer(state_))["balance"]), "{}");
}

TEST_F(CoreRoutes, OwnerStatusWithTheNodeStopped) {
  env_->node.fault("drop", "*", 0, 20);
  Json j = test::answer_json(owner_status_answer(state_));
  EXPECT_EQ(json_write(j["node"]), "{}");
  EXPECT_EQ(json_write(j["balance"]), "{}");
  EXPECT_EQ(json_write(j["lock"]), "{}");
  // The AI counts come from the server's state and not from the node, so they survive when the
  // other three parts are empty objects.
  EXPECT_EQ(j["ai"]["limit"], 200);
}

// The two status answers byte for byte, members in the order the phone
// and the owner's page read them.
TEST_F(CoreRoutes, StatusAnswersWrittenByteForByte) {
  // Fixes observedAt, which is written in milliseconds exactly as set here.
  set_test_clock_ms(1'700'000'000'123);
  answer_info(good_info());
  const auto net = network();
  ASSERT_TRUE(net) << net.message();
  EXPECT_EQ(json_write(*net), R"({"version":1,"chain":"main","height":10,"headers":10,"bestBlockHash":")" + kHash +
                                  R"(","syncing":false,"progress":0.5,"hashrate":0.0,)"
                                  R"("peers":{"total":0,"inbound":0,"outbound":0,"transports":[]},)"
                                  R"("observedAt":1700000000123,"scope":"local-node-peers"})");
  // The injected chain reading served network() only. This answer shows the simulated node's own
  // chain, hence 0 blocks here against a height of 10 above.
  const std::string owner = json_write(test::answer_json(owner_status_answer(state_)));
  clear_test_clock();
  EXPECT_EQ(owner, R"({"node":{"peers":0,"blocks":0,"headers":0,"progress":1.0,"behind":0,"behind_honest":true,)"
                   R"("tip_time":1514999494,"synced":false},"balance":{"confirmed":0.0,"unconfirmed":0.0},)"
                   R"("lock":{"encrypted":false,"unlocked":true,"unlocked_until":null},)"
                   R"("ai":{"asked_today":0,"limit":200,"owner_attempts_today":0,"owner_limit":200}})");
}

// Registered with the table, the handlers sit behind both gates.
TEST_F(CoreRoutes, RegisteredBehindTheGates) {
  // Comes before build_router(), so that the handlers are in place when the router is built and
  // used.
  register_core_route_handlers();
  Router router = build_router(state_);
  answer_info(good_info());
  ServerRequest phone = own_page("GET", "/api/network");
  EXPECT_EQ(serve_in_process(router, phone).status, HttpStatus::ok);
  ServerRequest proxied = own_page("GET", "/api/admin/status", kOwner);
  // This header is all that sets the request apart from a good owner request: the token, host and
  // loopback peer are right. A forwarded request must be turned away even with the owner's token.
  proxied.headers.add("x-forwarded-for", "1.2.3.4");
  EXPECT_NE(serve_in_process(router, proxied).status, HttpStatus::ok);
}

}  // namespace
}  // namespace qs::shop_server
