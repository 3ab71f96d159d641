// A transaction's state and the phone's broadcast: canned node answers
// with their error codes, then both routes over a socket against the
// simulated node.
#include "phone_api/transaction_routes.h"

#include <gtest/gtest.h>

#include "companion_fixtures.h"

#include <array>
#include <functional>
#include <map>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "chain/broadcast.h"
#include "chain/tx_walk.h"
#include "phone_api/companion_routes.h"
#include "phone_api/phone_api_commands.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_api {
namespace {

// Transaction lookups and sends are checked for the state, text or status they make of a node's
// answers. ScriptedRpc supplies those answers by method and logs the calls, so a test can also
// show that a refused request did not reach the node. Lookup tests replace the answer to
// getrawtransaction or to one of the readiness calls; send tests replace the answer to
// sendrawtransaction or the chain state. The last test repeats a lookup and a send over a socket
// against the simulated node.
const std::string kOutScript = "76a914" + std::string(40, '3') + "88ac";
// One input with an empty script and one output of 500,000,000 units, which is 0065cd1d00000000
// low byte first; 19 is the script's length of 25 bytes. The code reader of the phone refuses an
// input without a script, but the send tested here accepts it.
const std::string kTxHex =
    "01000000" "01" + std::string(64, '2') + "00000000" "00" "ffffffff" "01" "0065cd1d00000000" "19" + kOutScript + "00000000";

struct ScriptedRpc {
  // The peer count is preset, so a lookup finds a connected node unless a test says otherwise.
  // Other methods without an entry are refused without an error code.
  std::map<std::string, NodeAnswer, std::less<>> answers{{"getconnectioncount", answer(8)}};
  std::vector<std::string> calls;
  CompanionRpc rpc() {
    // Captures the object by address, so the callback must not outlive it. There is no lock, which
    // suits calls made on the test's own thread.
    return [this](std::string_view method, const Json&) {
      calls.emplace_back(method);
      auto it = answers.find(method);
      return it == answers.end() ? node_error(std::nullopt, "refused") : it->second;
    };
  }
  // The broadcast, answered as the "sendrawtransaction" of rpc().
  CompanionBroadcast broadcast() {
    return [this](const JournalTicket&, std::string_view hex) {
      return rpc()("sendrawtransaction", Json::array({std::string(hex)}));
    };
  }
};

// A data home of its own: each broadcast's journal record is the test's.
struct OwnHome {
  test::TempDir home{"qs-phone-send"};
  test::ScopedEnv env{"QUORN_DOROD_HOME", home.path().string()};
};

TEST(TransactionLookup, StatesFromTheNodesAnswerCheckedAgainstTheBytes) {
  const std::string txid = *chain::txid_from_hex(kTxHex);
  const std::string block(64, 'd');
  // A null count or block hash is left out of the answer, as a mempool transaction has neither,
  // while a null hex stays in as an explicit null for the row that needs it.
  auto verbose = [&](Json confirmations, Json hex, Json id, Json blockhash) {
    Json r = Json{{"txid", std::move(id)}, {"hex", std::move(hex)}};
    if (!confirmations.is_null()) r["confirmations"] = std::move(confirmations);
    if (!blockhash.is_null()) r["blockhash"] = std::move(blockhash);
    return answer(std::move(r));
  };
  const std::string head = R"({"txid":")" + txid + R"(","state":)";
  struct Row {
    const char* name;
    NodeAnswer node;
    std::string want;  // the reply up to checkedAt, or a failure text
  };
  // The last eight digits of the hex are the lock time, so replacing them gives bytes that still
  // parse but hash to another id. Capitals in the transaction's hex are accepted; a block hash in
  // capitals counts as missing. A count of -1 or 1.5 is reported as a conflict and not rounded.
  const Row rows[] = {
      {"unknown to the node", node_error(-5, "No such mempool transaction."), head + R"("unknown","confirmations":0)"},
      {"null answer", answer(Json()), head + R"("unknown","confirmations":0)"},
      {"mempool", verbose(Json(), kTxHex, txid, Json()), head + R"("mempool","confirmations":0)"},
      {"mempool with 0", verbose(0, kTxHex, txid, Json()), head + R"("mempool","confirmations":0)"},
      {"confirmed", verbose(3, to_upper_unicode(kTxHex), txid, block), head + R"("confirmed","confirmations":3)"},
      {"other node error", node_error(-8, "x"), "Check the local node and transaction index, then retry."},
      {"no code", node_error(std::nullopt, "timeout"), "Check the local node and transaction index, then retry."},
      {"negative count", verbose(-1, kTxHex, txid, Json()), "Transaction conflict; recheck the chain."},
      {"fractional count", verbose(1.5, kTxHex, txid, block), "Transaction conflict; recheck the chain."},
      {"bytes of another transaction", verbose(1, kTxHex.substr(0, kTxHex.size() - 8) + "01000000", txid, block),
       "Transaction hash does not match; refresh."},
      {"node names another id", verbose(1, kTxHex, std::string(64, 'e'), block),
       "Transaction hash does not match; refresh."},
      {"no hex", verbose(1, Json(), txid, block), std::string(chain::kTxBytesInvalidText)},
      {"confirmed without block", verbose(1, kTxHex, txid, std::string(64, 'D')), "Block hash is missing; refresh."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRpc node;
    node.answers["getblockchaininfo"] = answer(main_info());
    node.answers["getrawtransaction"] = row.node;
    // A fixed clock makes checkedAt predictable, so the reply can be compared as a whole text.
    set_test_clock_ms(1'700'000'000'123);
    auto r = test::answer_json(transaction_state(node.rpc(), txid));
    // Reset before the assertions, because a failing ASSERT leaves the test at once and would
    // otherwise leave the fixed time set for later tests.
    clear_test_clock();
    if (row.want.starts_with("{")) {
      ASSERT_TRUE(r.ok()) << r.message();
      std::string want = row.want + R"(,"checkedAt":1700000000123,"source":"Quillstone Desktop")";
      // The search finds the state alone, since "confirmations" does not contain "confirmed". The
      // block hash comes after the source, as the last member of the reply.
      if (row.want.find("confirmed") != std::string::npos) want += R"(,"blockhash":")" + block + "\"";
      EXPECT_EQ(json_write(*r), want + "}");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), row.want);
    }
  }
  ScriptedRpc node;
  ServerRequest req;
  req.target = "/api/chain/transaction?txid=" + to_upper_unicode(txid);
  EXPECT_EQ(chain_transaction_answer(node.rpc(), req).status, HttpStatus::bad_request);
  req.target = "/api/chain/transaction?txid=" + txid.substr(1);
  EXPECT_EQ(chain_transaction_answer(node.rpc(), req).status, HttpStatus::bad_request);
  // Neither the id in capitals nor the one of 63 digits got as far as the node: the query is
  // checked first.
  EXPECT_TRUE(node.calls.empty());
}

// Every lookup of the page over the call path: a node still warming up
// (ravend's -28 while it loads its block index) is catching up, never a
// node to start.
TEST(PhoneLookups, ANodeWarmingUpIsCatchingUpOnEveryLookup) {
  const std::string txid(64, 'b');
  const std::string address = chain::p2pkh_address(std::array<uint8_t, 20>{});
  using Answer = std::function<ServerResponse(const CompanionRpc&, const ServerRequest&)>;
  // Four of the lookups take their node calls through lookup_call, while the transaction lookup
  // takes the rpc directly. The table brings them to one signature so that they can be held to the
  // same answer.
  const std::pair<std::string, Answer> lookups[] = {
      {"/api/chain/coin?txid=" + txid + "&vout=0",
       [](const CompanionRpc& rpc, const ServerRequest& r) { return chain_coin_answer(lookup_call(rpc), r); }},
      {"/api/chain/coins?address=" + address,
       [](const CompanionRpc& rpc, const ServerRequest& r) { return chain_coins_answer(lookup_call(rpc), r); }},
      {"/api/chain/history?address=" + address,
       [](const CompanionRpc& rpc, const ServerRequest& r) { return chain_history_answer(lookup_call(rpc), r); }},
      {"/api/chain/asset?name=CAT",
       [](const CompanionRpc& rpc, const ServerRequest& r) { return chain_asset_answer(lookup_call(rpc), r); }},
      {"/api/chain/transaction?txid=" + txid,
       [](const CompanionRpc& rpc, const ServerRequest& r) { return chain_transaction_answer(rpc, r); }},
  };
  // Either readiness call may be the one that meets the warm-up, so each is tried with the other
  // in order. A lookup that handled the code in just one of them would pass half of the rows.
  for (const char* warming : {"getblockchaininfo", "getconnectioncount"}) {
    for (const auto& [target, lookup] : lookups) {
      SCOPED_TRACE(target + " " + warming);
      ScriptedRpc node;
      node.answers["getblockchaininfo"] = answer(main_info());
      node.answers[warming] = node_error(kRpcInWarmup, "Loading block index...");
      ServerRequest req;
      req.method = "GET";
      req.target = target;
      ServerResponse r = lookup(node.rpc(), req);
      EXPECT_EQ(r.status, HttpStatus::unavailable);
      auto body = json_parse(r.body);
      ASSERT_TRUE(body);
      EXPECT_EQ((*body)["catchingUp"], true);
      EXPECT_EQ((*body)["error"], kCatchingUpText);
    }
  }
}

// A transaction the node does not know counts as unknown only while the
// node can still know the chain after its answer: asked again, a node that
// fell behind its headers, lost its peers or stands below the tip the page
// saw is catching up.
TEST(TransactionLookup, UnknownOnlyFromANodeStillAtItsTipAfterTheAnswer) {
  const std::string txid(64, 'b');
  struct Row {
    const char* name;
    uint64_t headers_after;
    int peers_after;
    uint64_t seen;
    bool unknown;
  };
  // The changed values apply from the second round of questions on. In the first three rows the
  // node looks ready at first, and what it says after the "unknown" answer decides.
  const Row rows[] = {
      {"still at its tip", 10, 8, 0, true},
      {"a header came after", 11, 8, 0, false},
      {"its peers gone after", 10, 0, 0, false},
      {"below the tip the page saw", 10, 8, 11, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int infos = 0;
    int counts = 0;
    CompanionRpc rpc = [&](std::string_view method, const Json&) {
      if (method == "getblockchaininfo") {
        Json i = main_info();
        // The counter is read before it is raised, so the first call leaves the headers alone and
        // the second gets the row's value. The peer count below works the same way, with 8 at
        // first.
        if (infos++ > 0) i["headers"] = row.headers_after;
        return answer(i);
      }
      if (method == "getconnectioncount") return answer(counts++ > 0 ? row.peers_after : 8);
      return node_error(-5, "No such mempool or blockchain transaction.");
    };
    auto r = transaction_state(rpc, txid, row.seen);
    // A page that has seen block 11 already rules this node out at the first look, so the chain
    // state is asked for once. The other rows need a second look after the lookup.
    EXPECT_EQ(infos, row.seen > 10 ? 1 : 2);
    if (row.unknown) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r->state, "unknown");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(is_catching_up(r.error())) << r.message();
    }
  }
}

TEST(PhoneSend, NodeRefusalsAreToldByCodeAndMessage) {
  // The node has it already: no success, the phone checks by the id.
  const std::string known(chain::kAlreadyKnownText);
  const std::string unconfirmed = "전파 결과를 확인 못 했습니다. 다시 보내기 전에 거래 ID로 확인하세요.";
  // -27 means known whatever its message, while for -26 and -1 it is the message that says so. A
  // code without a meaning here (-24), a lost connection, an id that is not this transaction's and
  // an answer that is no text are all reported as unconfirmed, because the transaction may have
  // gone out.
  const std::pair<NodeAnswer, std::string> rows[] = {
      {node_error(-27, "transaction already in block chain"), known},
      {node_error(-27, "x"), known},
      {node_error(-26, "258: txn-mempool-conflict"), "서버가 거래를 거부했습니다. 서명·잔액·수수료를 폰에서 다시 확인하세요."},
      {node_error(-25, "Missing inputs"), "입력을 찾을 수 없습니다. 이미 사용했거나 아직 서버가 확인하지 못한 입력입니다."},
      {node_error(-24, "x"), unconfirmed},
      {node_error(-22, "TX decode failed"), "거래 코드의 형식·버전·길이를 확인하세요. 폰에서 서명한 거래 코드를 다시 복사하세요."},
      {node_error(-26, "txn-already-in-mempool"), known},
      {node_error(-1, "txn-already-in-mempool"), known},
      {node_error(std::nullopt, "connection reset"), unconfirmed},
      {answer(std::string(64, 'f')), unconfirmed},  // an echo other than the id
      {answer(5), unconfirmed},
  };
  for (const auto& [sent, text] : rows) {
    SCOPED_TRACE(text + " " + sent.error);
    const OwnHome home;
    ScriptedRpc node;
    node.answers["getblockchaininfo"] = answer(main_info());
    node.answers["sendrawtransaction"] = sent;
    auto r = send_phone_transaction(node.rpc(), node.broadcast(), kTxHex);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), text);
    // Nothing is remembered: no file is written, nothing is asked again.
    EXPECT_FALSE(std::filesystem::exists(home.home.path() / "payouts"));
    // One readiness question and one send, in that order. A retry after an unclear answer would
    // show up as a further call.
    EXPECT_EQ(node.calls, (std::vector<std::string>{"getblockchaininfo", "sendrawtransaction"}));
  }
  const OwnHome home;
  ScriptedRpc node;
  node.answers["getblockchaininfo"] = answer(main_info());
  node.answers["sendrawtransaction"] = answer(*chain::txid_from_hex(kTxHex));
  // Capitals are accepted, and the id in the reply is the same as for the hex in small letters.
  auto sent = test::answer_json(send_phone_transaction(node.rpc(), node.broadcast(), to_upper_unicode(kTxHex)));
  ASSERT_TRUE(sent.ok());
  EXPECT_EQ(json_write(*sent), R"({"txid":")" + *chain::txid_from_hex(kTxHex) + R"("})");
  EXPECT_FALSE(std::filesystem::exists(home.home.path() / "payouts"));
}

TEST(PhoneSend, ANodeNotReadyOnMainnetIsNeverAskedToSend) {
  // A node that leaves the download flag out but has its blocks level with its headers is still
  // allowed to send, so the missing member alone is no refusal.
  Json no_flag = main_info();
  no_flag.erase("initialblockdownload");
  Json syncing = no_flag;
  syncing["headers"] = 5000;
  // A single missing block is enough to hold a send back, with the text for catching up.
  Json one_behind = main_info();
  one_behind["headers"] = one_behind["blocks"].get<uint64_t>() + 1;
  const std::string_view not_ready = kSendNodeNotReadyText;
  // The second value says whether the send goes ahead. A set download flag and a wrong network
  // give the general "not ready" text, whereas headers ahead of blocks and the warm-up code give
  // the one for catching up.
  const std::tuple<NodeAnswer, bool, std::string_view> rows[] = {
      {answer(main_info(true)), false, not_ready},
      {answer(main_info(false, "test")), false, not_ready},
      {answer(syncing), false, kCatchingUpText},
      {answer(one_behind), false, kCatchingUpText},
      {node_error(kRpcInWarmup, "Loading block index..."), false, kCatchingUpText},
      {node_error(std::nullopt, "down"), false, not_ready},
      {answer(no_flag), true, ""},
      {answer(main_info(false)), true, ""},
  };
  for (const auto& [info, sends, text] : rows) {
    const OwnHome home;
    ScriptedRpc node;
    node.answers["getblockchaininfo"] = info;
    node.answers["sendrawtransaction"] = answer(*chain::txid_from_hex(kTxHex));
    auto r = send_phone_transaction(node.rpc(), node.broadcast(), kTxHex);
    EXPECT_EQ(r.ok(), sends);
    if (!sends) EXPECT_EQ(r.message(), text);
    // Counts the sends themselves, so a transaction that went out before the refusal was returned
    // would be noticed.
    EXPECT_EQ(std::count(node.calls.begin(), node.calls.end(), "sendrawtransaction"), sends ? 1 : 0);
  }
}

// A transaction of exactly `bytes` bytes: ten outputs whose scripts fill it.
std::string tx_of_size(size_t bytes) {
  // Version, input count, the 41-byte input with its empty script, output count, 8 + 3 bytes ahead
  // of each script, and lock time: 161 bytes. `bytes` must be well above that, as the subtraction
  // is unsigned and would wrap.
  const size_t fixed = 4 + 1 + 41 + 1 + 10 * 11 + 4;
  size_t left = bytes - fixed;
  std::string t = "01000000" "01" + std::string(64, '2') + "00000000" "00" "ffffffff" "0a";
  for (int i = 0; i < 10; ++i) {
    // Dividing what is left by the outputs still to come spreads the remainder, and the last
    // output takes the rest, so the size comes out exact. For 100,000 bytes, 99,839 are left: one
    // script of 9,983 and nine of 9,984. The lengths must stay between 253 and 65,535 for the fd
    // form to be right.
    const size_t n = left / (10 - i);
    left -= n;
    t += "0100000000000000" "fd" + hex_encode(std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}) +
         std::string(2 * n, '5');
  }
  return t + "00000000";
}

TEST(PhoneSend, TheBodyIsJsonWithAHexOfAtMost200000CharactersThatWalks) {
  struct Row {
    const char* name;
    const char* type;
    std::string body;
    int status;
  };
  const std::string at_limit = tx_of_size(100'000);
  ASSERT_EQ(at_limit.size(), 200'000u);
  // The larger transaction parses well, so its refusal below can be put down to its size and not
  // to a mistake in how it was built.
  ASSERT_TRUE(chain::parse_transaction_outputs(tx_of_size(100'001)).ok());
  // An extra member beside the hex is ignored. The statuses keep the causes apart: 415 for the
  // content type, 422 for JSON without the expected member, and 400 for a hex that is too long or
  // is no transaction.
  const Row rows[] = {
      {"at the limit", "application/json", R"({"hex":")" + at_limit + R"(","extra":1})", 200},
      {"one byte over", "application/json", R"({"hex":")" + tx_of_size(100'001) + R"("})", 400},
      {"not a transaction", "application/json", R"({"hex":"00"})", 400},
      {"not json", "text/plain", R"({"hex":")" + kTxHex + R"("})", 415},
      {"no hex", "application/json", R"({"tx":"00"})", 422},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OwnHome home;
    ScriptedRpc node;
    node.answers["getblockchaininfo"] = answer(main_info());
    // One id serves the whole table, because the row at the limit is the only one that reaches the
    // node and has its echo compared.
    node.answers["sendrawtransaction"] = answer(*chain::txid_from_hex(at_limit));
    ServerRequest req;
    req.method = "POST";
    req.target = "/api/chain/send";
    req.headers.add("content-type", row.type);
    req.body = body_from_text(row.body);
    // Leaves room above the longest body used here, 200,012 characters, so the limit on the hex
    // decides and not the one on the body.
    req.body_limit = 210'000;
    ServerResponse r = chain_send_answer(node.rpc(), node.broadcast(), req);
    EXPECT_EQ(http_status_code(r.status), row.status) << r.body;
    if (row.status != 200) {
      EXPECT_TRUE(node.calls.empty());
    }
  }
}

// Both routes over a socket against the simulated node: a mined payment is
// "confirmed" with its block last; sent again it is no success (503, the
// node has it), and once every output of it is spent the node calls its
// inputs missing.
class TransactionRoutesOverHttp : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    // The transaction index lets the node find a mined transaction by its id alone, which the
    // lookup in this suite needs.
    env_ = new test::SimEnv(test::main_chain({"-txindex=1", "-addressindex=1", "-assetindex=1", "-simpeers=8"}));
  }
};

TEST_F(TransactionRoutesOverHttp, AMinedTransactionIsConfirmedAndCannotBeSentAgain) {
  phone_api_subsystem().add_routes();
  const std::string address = env_->result("getnewaddress").get<std::string>();
  auto paid = json_parse(env_->node.receive(address, "3", 1));
  ASSERT_TRUE(paid && paid->is_string());
  // The raw bytes are fetched from the node, so the later send repeats exactly the transaction
  // that has been mined.
  const std::string hex = env_->result("getrawtransaction", "[\"" + paid->get<std::string>() + "\"]").get<std::string>();
  shop_server::ServerState s = companion_server_state();
  test::LoopbackShopServer server;
  server.start(s);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  test::RawHttpClient c(server.port());
  ASSERT_TRUE(c.send(test::raw_request("GET", "/api/chain/transaction?txid=" + paid->get<std::string>(), host)));
  auto a = c.read_answer();
  ASSERT_TRUE(a);
  ASSERT_EQ(a->status, 200) << a->body;
  auto state = json_parse(a->body);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["state"], "confirmed");
  // back() takes the last member, so this checks the place of the block hash in the reply as well
  // as its value. The payment has just been mined, which makes its block the best one.
  EXPECT_EQ(state->back(), env_->result("getbestblockhash"));

  // Sent on the connection that carried the lookup, after its answer has been read in full.
  ASSERT_TRUE(c.send(test::raw_request("POST", "/api/chain/send", host, "content-type: application/json\r\n",
                                       R"({"hex":")" + hex + R"("})")));
  a = c.read_answer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 503) << a->body;
  EXPECT_EQ(a->body, R"({"error":")" + std::string(chain::kAlreadyKnownText) + R"("})");
}

}  // namespace
}  // namespace qs::phone_api
