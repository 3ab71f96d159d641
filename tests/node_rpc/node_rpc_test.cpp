/*
 * Checks the node call path from its text rules up to live exchanges with a simulated node. The
 * table tests feed method names, node messages and port values to the classifiers and need no
 * node. NodeRpcFiles rewrites the conf and cookie in a temporary data home between calls, so
 * credentials, endpoint and the failures of a node out of reach are covered without one.
 * NodeRpcSim plants a fault for a method, makes the call, and compares what the caller is told
 * with what the node counted. Call limits, the rescan flag, the quit gate, the log capture and the
 * deposit hook outlive a single call, so whatever a test sets has to be put back.
 */
#include "node_rpc/node_rpc.h"

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "crypto/wipe_json.h"
#include "home/quit_gate.h"
#include "payout/payout_journal.h"
#include "runtime/fair_semaphore.h"
#include "support/answer_json.h"
#include "support/node_endpoint.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs {
namespace {
using test::node_rpc_auth;
using test::node_rpc_url;

using namespace std::chrono_literals;

Json arr() { return Json::array(); }

using test::wait_until;

// Tests of the live call path. Nothing here resets the node's call counters, so a test that counts
// calls notes the number first and compares the difference.
class NodeRpcSim : public test::SimSuite {
 protected:
  // Runs after a failed ASSERT too, which leaves the test body early, so a limit, flag or closed
  // gate does not leak into the next test. The log capture and the deposit hook are not covered
  // here: a test that sets one clears it itself.
  void TearDown() override {
    // Zero for both takes the override away; it is not a limit of no time, since later tests still
    // get their answers.
    set_node_call_limits_for_tests(0ms, 0ms);
    set_wallet_rescan_active(false);
    cancel_quit();
    // A cookie wins over the conf's credentials, so one left behind with a wrong password would
    // turn down every later login.
    std::filesystem::remove(env_->node.datadir() / ".cookie");
  }
  test::SimNode& node() { return env_->node; }
  std::string url() { return "http://127.0.0.1:" + std::to_string(node().port()); }
  // A fresh address of the node's wallet, funded when asked.
  std::string funded_address() {
    // On failure the EXPECT records the node's message and an empty string is returned, so the
    // caller runs on with an empty address instead of reading a missing result.
    auto a = node_rpc("getnewaddress", Json::array({""}));
    EXPECT_TRUE(a) << a.message();
    if (!a) return {};
    env_->result("sim_generate", "[101, \"" + a->get<std::string>() + "\"]");
    return a->get<std::string>();
  }
};

// The kinds are bit flags, so each check masks one. The write bit matters to callers: a write that
// gets no usable answer ends as SENT_UNKNOWN, and a closed quit gate refuses it, while a read gets
// the ordinary time-out and passes the gate.
TEST(NodeRpcMethods, WriteAndSecretSets) {
  for (auto m : {"issue",
                 "reissue",
                 "issueunique",
                 "transfer",
                 "transferfromaddress",
                 "transferfromaddresses",
                 "transferqualifier",
                 "sendtoaddress",
                 "sendfromaddress",
                 "sendmany",
                 "sendrawtransaction",
                 "issuequalifierasset",
                 "issuerestrictedasset",
                 "reissuerestrictedasset",
                 "addtagtoaddress",
                 "removetagfromaddress",
                 "freezeaddress",
                 "unfreezeaddress",
                 "freezerestrictedasset",
                 "unfreezerestrictedasset",
                 "sendmessage",
                 "distributereward"})
    EXPECT_TRUE((node_method_kinds(m) & kWriteMethod)) << m;
  // Names are matched exactly: another letter case or a trailing space is not the write method.
  // "walletpassphrase" carries the secret bit without the write bit, so the two sets have to be
  // asked separately.
  for (auto m : {"getbalance", "SendToAddress", "sendtoaddress ", "stop", "walletpassphrase", "getnewaddress", ""})
    EXPECT_FALSE((node_method_kinds(m) & kWriteMethod)) << m;
  for (auto m : {"getmywords", "walletpassphrase", "walletpassphrasechange", "encryptwallet", "dumpprivkey"})
    EXPECT_TRUE((node_method_kinds(m) & kSecretMethod)) << m;
  EXPECT_FALSE((node_method_kinds("signmessage") & kSecretMethod));
}

TEST(NodeRpcMethods, SentUnknownText) {
  EXPECT_EQ(sent_unknown_text("sendtoaddress", 180),
            "SENT_UNKNOWN: 노드가 180초 안에 답하지 않았어요 (sendtoaddress). 보냈는지 아직 몰라요 — 기록될 때까지 "
            "기다려 주세요. 같은 것을 다시 보내지 마세요.");
  // Callers can recognise the unknown outcome by this prefix, whatever method and number of
  // seconds follow it.
  EXPECT_TRUE(sent_unknown_text("x", 1).starts_with(kSentUnknownPrefix));
  // size() counts bytes, not letters, so an edit of the text that changes its encoded length has
  // to change this number too.
  EXPECT_EQ(std::string(kAssetIndexOffText).size(), 212u);
}

// The node's words the program acts on, with the letter case each is read in.
TEST(NodeRpcMethods, NodeSayings) {
  using S = NodeSaying;
  // One message may be listed under several sayings, and a row with `says` false is a near miss
  // that must not match.
  struct Case {
    std::string_view text;
    S saying;
    bool says;
  };
  // Letter case decides in several rows: "NOT YET ACTIVE" counts and "not yet active" does not.
  // InsufficientFunds is narrower than Insufficient: "Insufficient fee" is the second but not the
  // first. IndexOff has two ways in, the sentence opening with "_This" or a mention of
  // -assetindex, so "this rpc call is not functional" alone fails both. NeedsReindex asks for more
  // than the word -reindex: the corrupted-database and the unpruned-mode messages contain it and
  // still do not match.
  const Case cases[] = {
      {"reissue: THIS COMMAND IS NOT YET ACTIVE!", S::NotYetActive, true},
      {"this is not yet active", S::NotYetActive, false},
      {"walletpassphrase: Error: The wallet passphrase entered was incorrect.", S::WrongPassphrase, true},
      {"walletpassphrase: Error: The wallet passphrase entered was INCORRECT.", S::WrongPassphrase, false},
      {"rescanblockchain: Rescan aborted by user.", S::RescanAborted, true},
      {"rescanblockchain: rescan aborted", S::RescanAborted, false},
      {"getmywords: Error: Wallet doesn't have 12 words.", S::NoRecoveryWords, true},
      {"getmywords: Error: Please enter the wallet passphrase", S::NoRecoveryWords, false},
      {"fundrawtransaction: Insufficient funds", S::InsufficientFunds, true},
      {"fundrawtransaction: INSUFFICIENT BALANCE", S::InsufficientFunds, true},
      {"sendtoaddress: Insufficient fee", S::InsufficientFunds, false},
      {"sendtoaddress: Insufficient fee", S::Insufficient, true},
      {"fundrawtransaction: INSUFFICIENT funds", S::Insufficient, true},
      {"createrawtransaction: Invalid amount", S::Insufficient, false},
      {"sendrawtransaction: txn-already-in-mempool", S::AlreadyKnown, true},
      {"sendrawtransaction: transaction already in block chain", S::AlreadyKnown, true},
      {"sendrawtransaction: bad-txns-inputs-missingorspent", S::AlreadyKnown, false},
      {"_This rpc call is not functional unless -assetindex is enabled.", S::IndexOff, true},
      {"listaddressesbyasset: run the node with -assetindex", S::IndexOff, true},
      {"getassetdata: this rpc call is not functional", S::IndexOff, false},
      {"_This rpc call is not functional", S::IndexOff, true},
      {"getsnapshot: start the node with -assetindex", S::IndexOff, true},
      {"_this rpc call is not functional", S::IndexOff, false},
      {"listaddressesbyasset: Asset index is off", S::IndexOff, false},
      {"Error: You need to rebuild the database using -reindex-chainstate to change -addressindex.\nPlease restart "
       "with -reindex or -reindex-chainstate to recover.",
       S::NeedsReindex, true},
      {"Error: You need to rebuild the database using -reindex to change -txindex", S::NeedsReindex, true},
      {"Error: You need to rebuild the database using -reindex to go back to unpruned mode.", S::NeedsReindex, false},
      {"Corrupted block database detected. Please restart with -reindex or -reindex-chainstate to recover.",
       S::NeedsReindex, false},
      {"For security of the rewards payout, it is recommended to wait until chain is 60 blocks ahead of the snapshot "
       "height. You can modify this by using the -minrewardsheight.",
       S::RewardTooSoon, true},
      {"Snapshot request not found", S::RewardTooSoon, false},
  };
  for (const Case& c : cases) EXPECT_EQ(node_says(c.text, c.saying), c.says) << c.text;
}

// The node's common refusals by the name the pages word them by, read from
// the node's message after the method's name.
TEST(NodeRpcMethods, RefusalNames) {
  // An empty code means the message has no common name, so a caller has only the node's own words
  // to show.
  struct Case {
    std::string_view text;
    std::string_view code;
  };
  // The more telling part of a message wins: "Invalid: Asset already exists" is NAME_TAKEN
  // although it opens with "Invalid", and a shortage that concerns the fee is FEE, not
  // INSUFFICIENT_FUNDS. The same words give the same name with or without the method in front. A
  // request to enter the passphrase gets no name, unlike "wallet is locked".
  const Case cases[] = {
      {"sendtoaddress: Insufficient funds", "INSUFFICIENT_FUNDS"},
      {"Insufficient funds", "INSUFFICIENT_FUNDS"},
      {"issue: Invalid asset name: MY..SHOP", "INVALID_ASSET_NAME"},
      {"transfer: Invalid Ravencoin address: RXyz", "INVALID_ADDRESS"},
      {"sendtoaddress: Invalid RVN address", "INVALID_ADDRESS"},
      {"validateaddress: invalid address", "INVALID_ADDRESS"},
      {"issue: Invalid: Asset already exists: CAFE", "NAME_TAKEN"},
      {"walletpassphrase: Error: The wallet passphrase entered was incorrect.", "WRONG_PASSPHRASE"},
      {"walletpassphrase: incorrect passphrase", "WRONG_PASSPHRASE"},
      {"sendtoaddress: Error: wallet is locked", "WALLET_LOCKED"},
      {"getbalance: Loading block index...", "NODE_STARTING"},
      {"getbalance: Activating best chain...", "NODE_STARTING"},
      {"sendtoaddress: Transaction too large for fee policy", "FEE"},
      // Insufficient, but of the fee.
      {"sendtoaddress: Insufficient fee", "FEE"},
      {"getblock: Block not found", ""},
      // The method's name is not the node's message.
      {"bumpfee: Invalid txid", ""},
      {"sendtoaddress: Error: Please enter the wallet passphrase with walletpassphrase first.", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(node_refusal_code(c.text), c.code) << c.text;
}

TEST(NodeRpcEndpoint, PortRule) {
  struct Case {
    std::optional<std::string_view> value;
    int port;
  };
  // The whole value has to be digits, with at most one leading plus, and lie in 0 to 65535;
  // otherwise the fallback is used. So "0008767" is 8767 and "0" stays 0, while "65536" and the
  // twenty-digit number fall back instead of wrapping. "1234 # mine" falls back here because this
  // rule knows no comments; in dorod.conf the comment is cut off before the value gets this far.
  const Case cases[] = {{std::nullopt, 8766}, {"18766", 18766}, {"+9000", 9000}, {"70000", 8766},
                        {"-1", 8766},         {"", 8766},       {"  ", 8766},    {"1234 # mine", 8766},
                        {"0", 0},             {"65535", 65535}, {"65536", 8766}, {"0008767", 8767},
                        {"12a", 8766},        {"+", 8766},      {"99999999999999999999", 8766}};
  for (const auto& c : cases) EXPECT_EQ(node_rpc_port_of(c.value, 8766), c.port) << (c.value ? *c.value : "(none)");
  // The fallback is whatever the caller passes, which lets each network bring its own port.
  EXPECT_EQ(node_rpc_port_of(std::nullopt, 18443), 18443);
  EXPECT_EQ(node_rpc_port_of("x", 18443), 18443);
}

class NodeRpcFiles : public ::testing::Test {
 protected:
  // Declared before `home`, which is built from its path: members are constructed in this order
  // and destroyed in the reverse, so the folder outlasts the home that points at it.
  test::TempDir dir{"qs-node-files"};
  test::NodeHome home{dir.path()};
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the next call reads it. Each put replaces the whole file.
  void put(const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::trunc) << text; }
};

TEST_F(NodeRpcFiles, CredentialsFromCookieThenConf) {
  const std::string missing = "Could not read " + (dir / ".cookie").string() +
                              ", and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or "
                              "was started without server=1.";
  auto none = node_rpc_auth();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), missing);

  // The commented-out password does not count, and a user without a password is treated like no
  // credentials at all.
  put("dorod.conf", "rpcuser=alice\n#rpcpassword=old\n");
  EXPECT_EQ(node_rpc_auth().message(), missing);
  // Spaces around "=" are dropped and the first of two rpcuser lines wins. The password keeps its
  // own colon, so the result is "alice:pa:ss", where only the first colon separates user from
  // password.
  put("dorod.conf", "rpcuser = alice\nrpcuser=bob\nrpcpassword=pa:ss\nrpcport = 18766\n");
  EXPECT_EQ(*node_rpc_auth(), "alice:pa:ss");
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:18766");

  put(".cookie", " \n\t");  // blank counts as missing
  EXPECT_EQ(*node_rpc_auth(), "alice:pa:ss");
  // The conf still holds valid credentials here, so this shows the cookie's precedence. Its
  // trailing newline must not end up in the password.
  put(".cookie", "__cookie__:abc\n");
  EXPECT_EQ(*node_rpc_auth(), "__cookie__:abc");

  // The first rpcport wins even though it is empty, and an empty value falls back to 8766. Neither
  // the second line's 8767 nor the upper-case key is used.
  put("dorod.conf", "rpcport=\nrpcport=8767\nRPCPORT=1\n");
  EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:8766");
}

// The port the node listens on: its "rpcport" as the node reads the file,
// else its network's own port.
TEST_F(NodeRpcFiles, PortIsTheOneTheNodeListensOn) {
  struct Case {
    const char* conf;
    int port;
  };
  // Each row settles two things: which network the switches pick, and with it the default port,
  // and whether an rpcport above any section header replaces that default. In the row with both
  // ports, regtest=1 gives 18443, the top-level 29186 replaces it, and 29187 below [regtest] is
  // passed over.
  const Case cases[] = {
      {"", 8766},
      {"regtest=1\n", 18443},
      {"regtest=\n", 18443},  // an empty switch is on
      {"testnet=1\n", 18766},
      {"regtest=1\n[regtest]\nrpcport=29186\n", 18443},  // the node reads no sections
      {"[regtest]\nregtest=1\nrpcport=29186\n", 8766},
      {"regtest=1\nrpcport=29186\n[regtest]\nrpcport=29187\n", 29186},
      {"regtest=1\nrpcport=29186 # mine\n", 29186},
      {"testnet=true\n", 8766},  // not a number: off
  };
  for (const auto& c : cases) {
    put("dorod.conf", c.conf);
    EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:" + std::to_string(c.port)) << c.conf;
  }
}

TEST_F(NodeRpcFiles, CredentialFailuresComeBeforeAnyExchange) {
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
  // rest of the message holds the temporary folder's path.
  EXPECT_EQ(node_rpc("getblockcount", arr()).message().rfind("Could not read ", 0), 0u);
  EXPECT_EQ(node_rpc("getblockcount", arr()).error_kind(), ErrorKind::NodeUnreachable);
  // A cookie with text but no colon is reported as malformed, not as missing; only a blank one
  // counts as absent.
  put(".cookie", "nocolon");
  EXPECT_EQ(node_rpc("getblockcount", arr()).message(), kMalformedCookieText);
  EXPECT_EQ(node_rpc("getblockcount", arr()).error_kind(), ErrorKind::NodeUnreachable);
  // Nobody listens on the configured port: the endpoint and the client's
  // description, for a write method too (nothing left the program).
  put(".cookie", "u:p");
  put("dorod.conf", "rpcport=" + std::to_string(test::free_loopback_port()) + "\n");
  for (auto m : {"getblockcount", "freezeaddress"}) {
    auto r = node_rpc(m, arr());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message().rfind("노드에 닿지 못했습니다 (" + node_rpc_url() + "): ", 0), 0u) << r.message();
    // The prefix check alone would accept a message that stops after the colon; being longer shows
    // that the client's description follows.
    EXPECT_GT(r.message().size(), ("노드에 닿지 못했습니다 (" + node_rpc_url() + "): ").size());
    EXPECT_EQ(r.error_kind(), ErrorKind::NodeUnreachable);
  }
}

// The owner reads the supervision's words for a node out of reach; the
// node's own words go to the log, once while they stay the same.
TEST_F(NodeRpcFiles, ANodeOutOfReachIsToldInTheOwnersWordsAndLoggedOnce) {
  std::string logged;
  // The callback captures nothing and reaches `logged` through ctx. That string is a local, so the
  // capture has to be removed before the test returns.
  set_log_capture([](const std::string& line, void* ctx) { *static_cast<std::string*>(ctx) += line + "\n"; }, &logged);
  // The folder has neither cookie nor conf, so this fails on the credentials and carries the kind
  // NodeUnreachable, which is what makes the owner's words apply.
  auto away = node_rpc("getblockcount", arr());
  ASSERT_FALSE(away);
  // With no supplier of words set, the fixed text is used; the supplier set next replaces it for
  // the same error.
  set_node_away_words({});
  EXPECT_EQ(owner_failure_text(away.error()), kNodeAwayText);
  set_node_away_words([] { return std::string("노드가 꺼져 있습니다."); });
  EXPECT_EQ(owner_failure_text(away.error()), "노드가 꺼져 있습니다.");
  EXPECT_EQ(node_away_text(away.message()), "노드가 꺼져 있습니다.");
  // Other failures keep their texts.
  EXPECT_EQ(owner_failure_text(fail(ErrorKind::NodeRefused, "getblock: Block not found")), "getblock: Block not found");
  set_node_away_words({});
  set_log_capture(nullptr, nullptr);
  const std::string words = "the node could not be asked: " + away.message();
  EXPECT_NE(logged.find(words), std::string::npos) << logged;
  // The same failure was put into words three times above. The first and the last match being at
  // one position means the line was logged exactly once.
  EXPECT_EQ(logged.find(words), logged.rfind(words)) << "logged again while the words stayed the same:\n" << logged;
}

TEST_F(NodeRpcFiles, DefaultEndpointWhenNoConf) { EXPECT_EQ(node_rpc_url(), "http://127.0.0.1:8766"); }

TEST_F(NodeRpcSim, AnswersResultsIncludingNull) {
  auto count = node_rpc("getblockcount", arr());
  ASSERT_TRUE(count) << count.message();
  EXPECT_TRUE(count->is_number_integer());
  // A null result is an answer: ok() holds and the value is null. A reply that has no result at
  // all is a failure, as the "no_result" row of ReplyShapesGiveTheirTexts shows.
  auto unknown = node_rpc_request("getassetdata", Json::array({"NOSUCHASSET"}));
  ASSERT_TRUE(unknown.ok()) << unknown.error;
  EXPECT_TRUE(unknown.result->is_null());
}

TEST_F(NodeRpcSim, NodeErrorsKeepTheirCode) {
  // The suite's wallet is not encrypted, so the node refuses this call whatever the passphrase.
  // The method's name is put before the node's message, while the node's code is passed on
  // unchanged.
  auto r = node_rpc_request("walletpassphrase", Json::array({"x", 10}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error, "walletpassphrase: Error: running with an unencrypted wallet, but walletpassphrase was called.");
  EXPECT_EQ(r.code, kNodeCodeWrongEncryptionState);

  auto missing = node_rpc_request("nosuchmethod", arr());
  EXPECT_EQ(missing.error, "nosuchmethod: Method not found");
  EXPECT_EQ(missing.code, -32601);
}

TEST_F(NodeRpcSim, ReplyShapesGiveTheirTexts) {
  // `extra` is a bare run of JSON members without braces, handed to the fault as it stands.
  struct Case {
    const char* kind;
    const char* method;
    const char* extra;
    std::string expected;  // exact, or a prefix when it ends in "…"
    ErrorKind error_kind;
  };
  using K = ErrorKind;
  // Reads and writes part ways where the node may have acted: a 502 or an answer that is not JSON
  // leaves freezeaddress SentUnknown, while a read that gets no JSON is NodeUnreachable. A 401 or
  // 403 is the refused login for both, since nothing was carried out. A message that is not a
  // string, like 5, becomes "unknown error".
  const Case cases[] = {
      // Assets not yet active on the chain the node has is not the index.
      {"error", "getblockcount", R"("code":-4,"message":"THIS COMMAND IS NOT YET ACTIVE!")",
       std::string(kAssetsNotActiveText), K::Conflict},
      {"error", "getblockcount", R"("code":-1,"message":"x\nNOT YET ACTIVE\ny")", std::string(kAssetsNotActiveText),
       K::Conflict},
      // With the index off, the index-only calls answer a text result.
      {"result", "listaddressesbyasset",
       R"("result":"_This rpc call is not functional unless -assetindex is enabled. To enable, please run the wallet with -assetindex, this will require a reindex to occur")",
       std::string(kAssetIndexOffText), K::Unavailable},
      {"error", "getblockcount", R"("code":-1,"message":"this is not yet active")",
       "getblockcount: this is not yet active", K::NodeRefused},
      {"error", "getblockcount", R"("code":-1,"message":5)", "getblockcount: unknown error", K::NodeRefused},
      {"no_result", "getblockcount", "", "getblockcount: response had no result", K::Upstream},
      {"not_json", "getblockcount", "", "Node returned something that is not JSON: …", K::NodeUnreachable},
      {"status", "getblockcount", R"("status":401)", std::string(kNodeLoginRefusedText), K::Upstream},
      {"status", "freezeaddress", R"("status":401)", std::string(kNodeLoginRefusedText), K::Upstream},
      {"status", "freezeaddress", R"("status":403)", std::string(kNodeLoginRefusedText), K::Upstream},
      {"status", "freezeaddress", R"("status":502)", sent_unknown_text("freezeaddress", 180), K::SentUnknown},
      {"not_json", "freezeaddress", "", sent_unknown_text("freezeaddress", 180), K::SentUnknown},
      {"drop", "getblockcount", "", "노드에 닿지 못했습니다 (" + url() + "): …", K::NodeUnreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.method + " " + c.extra);
    // A read whose kept-alive connection died is sent again on another
    // connection; drop those too.
    node().fault(c.kind, c.method, 0, 10, c.extra);
    auto r = node_rpc(c.method, Json::array({"RXissueAssetXXXXXXXXXXXXXXXXXhhZGt", 1}));
    ASSERT_FALSE(r);
    if (c.expected.ends_with("…")) {
      // The ellipsis is several bytes long in UTF-8, so its size is measured instead of cutting
      // off one character.
      const std::string prefix = c.expected.substr(0, c.expected.size() - std::string("…").size());
      EXPECT_EQ(r.message().rfind(prefix, 0), 0u) << r.message();
      EXPECT_GT(r.message().size(), prefix.size());
    } else {
      EXPECT_EQ(r.message(), c.expected);
    }
    EXPECT_EQ(r.error_kind(), c.error_kind);
    // A row may use up only some of its ten planted faults; the rest would hit the next row with
    // the same method.
    node().clear_faults();
  }
  // Other text results are results.
  node().fault("result", "getblockhash", 0, 1, R"("result":"_This rpc call is functional")");
  // This text shares its opening with the index-off answer, so that opening alone must not turn a
  // result into a failure.
  auto text = node_rpc("getblockhash", Json::array({0}));
  ASSERT_TRUE(text) << text.message();
  EXPECT_EQ(*text, "_This rpc call is functional");
}

// The owner reads what happened in Korean; the node's answer goes to the log.
TEST_F(NodeRpcSim, WrongCredentialsAreTheLoginRefused) {
  std::ofstream(node().datadir() / ".cookie") << "sim:wrong\n";
  std::string log;
  set_log_capture([](const std::string& line, void* ctx) { *static_cast<std::string*>(ctx) += line + "\n"; }, &log);
  for (auto m : {"getblockcount", "freezeaddress"}) {
    auto r = node_rpc(m, arr());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), kNodeLoginRefusedText);
    EXPECT_EQ(r.error_kind(), ErrorKind::Upstream);
    // Turned down all the same: nothing the call asked was done.
    EXPECT_TRUE(node_rpc_request(m, arr()).refused);
  }
  // The log is read only after the capture is off; `log` is a local and must not be written to
  // once the test is over.
  set_log_capture(nullptr, nullptr);
  EXPECT_NE(log.find("turned down the login (HTTP 401"), std::string::npos) << log;
}

TEST_F(NodeRpcSim, LostAnswerOfAWriteIsSentUnknown) {
  const std::string to = funded_address();
  const int sends = env_->calls_of("sendtoaddress");
  // The node's own list is the witness: comparing its length shows whether a send was carried out,
  // whatever the caller was told.
  const Json before = *node_rpc("listtransactions", Json::array({"*", 1000, 0, true}));
  test::TempDir journal("qs-node-lost");
  // A send goes out only through the journal; each lane here its own.
  const auto send = [&](std::string kind) {
    // `kind` names the lane, so a send left with an unknown outcome does not stand in the way of
    // the next case. txid_of takes the reply as a plain string, the form in which sendtoaddress
    // gives the transaction id.
    return payout::payout_once(
        {.folder = journal.path(),
         .kind = std::move(kind),
         .id = payout::fresh_payout_id("t"),
         .body = json_write(Json::array({"rvn", to, 1, "", ""})),
         .method = "sendtoaddress",
         .params = Json::array({to, 1}),
         .txid_of = [](const Json& reply) -> Result<std::string> { return reply.get<std::string>(); }});
  };

  // The node carried the send out and the answer was lost.
  node().fault("drop_after", "sendtoaddress");
  auto lost = send("send");
  ASSERT_FALSE(lost);
  // Said as it happened: the connection broke at once, no time ran out.
  EXPECT_EQ(lost.message(), sent_unknown_dropped_text("sendtoaddress"));
  EXPECT_EQ(lost.error_kind(), ErrorKind::SentUnknown);
  const Json after = *node_rpc("listtransactions", Json::array({"*", 1000, 0, true}));
  EXPECT_GT(after.size(), before.size());  // it was recorded: sending again would pay twice

  // The connection broke before the node acted: still unknown to the caller.
  node().fault("drop", "sendtoaddress");
  EXPECT_EQ(send("send-b").message(), sent_unknown_dropped_text("sendtoaddress"));
  // The list has not grown, so this send did nothing, yet its text equals that of the one that
  // paid: a broken connection does not tell the two apart.
  EXPECT_EQ(node_rpc("listtransactions", Json::array({"*", 1000, 0, true}))->size(), after.size());
  // Unlike a read, a write is not sent again on another connection after a break; two sends make
  // exactly two calls.
  EXPECT_EQ(env_->calls_of("sendtoaddress") - sends, 2);  // each went out once

  // Neither a login turned down nor assets not yet active paid anything:
  // the lane is free again, whatever kind the owner's words come with.
  for (const char* extra : {R"("status":401)", R"("code":-4,"message":"THIS COMMAND IS NOT YET ACTIVE!")"}) {
    SCOPED_TRACE(extra);
    // The fault's kind follows from the text itself: a row starting with "status" is an HTTP
    // status, the other an error object in the node's answer.
    node().fault(std::string_view(extra).starts_with("\"status") ? "status" : "error", "sendtoaddress", 0, 10, extra);
    auto refused = send("send-c");
    node().clear_faults();
    ASSERT_FALSE(refused);
    // These failures arrive as Upstream and Conflict, so freeing the lane cannot depend on the
    // kind being NodeRefused.
    EXPECT_NE(refused.error_kind(), ErrorKind::NodeRefused);
    // A Result around an optional: first that the journal could be read, then that it holds
    // nothing pending for this lane.
    auto pending = payout::payout_pending(journal.path(), "send-c");
    ASSERT_TRUE(pending) << pending.message();
    EXPECT_FALSE(pending->has_value());
  }
}

TEST_F(NodeRpcSim, TimeLimitsByMethod) {
  // The first limit is for reads, the second for writes. Only the moment of giving up changes: the
  // texts below still name 20 and 180 seconds.
  set_node_call_limits_for_tests(300ms, 300ms);
  node().fault("delay", "getblockcount", 2);
  auto read = node_rpc("getblockcount", arr());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.message(), "노드가 20초 안에 답하지 않았습니다 (getblockcount). 따라잡는 중이거나 바쁠 수 있습니다.");

  node().fault("delay", "freezeaddress", 2);
  EXPECT_EQ(node_rpc("freezeaddress", Json::array({"x", 1})).message(), sent_unknown_text("freezeaddress", 180));
  // "sendmessage" broadcasts: the same unknown-outcome text.
  node().fault("delay", "sendmessage", 2);
  // A message goes out through its own function, which hands back the failure in `error`, but it
  // falls under the same write rule.
  EXPECT_EQ(node_post_message("CH~X", "Qm").error, sent_unknown_text("sendmessage", 180));
}

TEST_F(NodeRpcSim, RefusedConnection) {
  node().refuse_for(3);
  // A write shows the difference best: a refused connection carried nothing, so the outcome is
  // known and the text is the out-of-reach one, not SENT_UNKNOWN.
  auto r = node_rpc("freezeaddress", Json::array({"x", 1}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message().rfind("노드에 닿지 못했습니다 (" + url() + "): ", 0), 0u) << r.message();
  // A read may still pass on a kept-alive connection; wait until the node
  // takes fresh connections again so the next case starts on a listening node.
  wait_until([&] { return node().call("uptime", "[]", 2).status != 0 && node_rpc("getblockcount", arr()).ok(); });
}

TEST_F(NodeRpcSim, RescanGuard) {
  const int before = env_->calls_of("getblockcount");
  set_wallet_rescan_active(true);
  EXPECT_EQ(node_rpc("getblockcount", arr()).message(), kRescanRefusedText);
  // The guard covers the other letter case too, and a method that has nothing to do with the
  // wallet's contents, as getblockcount above.
  EXPECT_EQ(node_rpc("Stop", arr()).message(), kRescanRefusedText);
  EXPECT_EQ(node_rpc("getblockcount", arr()).error_kind(), ErrorKind::Busy) << "the kind callers decide by";
  // The one call tried here that passes while the flag is up: were it refused as well, a running
  // rescan could not be called off this way.
  EXPECT_TRUE(node_rpc("abortrescan", arr())) << "abortrescan goes through";
  EXPECT_EQ(env_->calls_of("getblockcount"), before);  // refused without asking the node
  set_wallet_rescan_active(false);
  EXPECT_TRUE(node_rpc("getblockcount", arr()));
}

TEST_F(NodeRpcSim, QuitGateRefusesWritesOnly) {
  const int sends = env_->calls_of("freezeaddress");
  // Succeeds because no write is under way, and closes the gate to new writes until cancel_quit.
  ASSERT_TRUE(prepare_quit());
  EXPECT_EQ(node_rpc("freezeaddress", Json::array({"x", 1})).message(), kQuitPreparingText);
  EXPECT_EQ(node_post_message("x", "y").error, kQuitPreparingText);
  EXPECT_TRUE(node_rpc("getbalance", arr()));
  EXPECT_EQ(env_->calls_of("freezeaddress"), sends);
  cancel_quit();
  // An admitted write is counted in flight until it has ended.
  node().fault("hold", "freezeaddress", 30);
  // Runs on another thread because the held call does not return until the node lets it go.
  auto pending = std::async(std::launch::async, [] { return node_rpc("freezeaddress", Json::array({"x", 1})); });
  wait_until([] { return quit_gate_view().in_flight == 1; });
  EXPECT_EQ(quit_gate_view().in_flight, 1u);
  EXPECT_FALSE(prepare_quit());  // the quit waits for it
  // Has to come before get(), which would otherwise sit waiting on the held call. Once get() has
  // returned, the write is no longer counted.
  env_->result("sim_release");
  (void)pending.get();
  EXPECT_EQ(quit_gate_view().in_flight, 0u);
}

TEST_F(NodeRpcSim, AtMostFourCallsAtTheNode) {
  // All five calls are to be held, so the fifth can be kept from the node only by the missing
  // slot. The literals 4 and 5 are kNodeCallSlots and one more, and have to move with that
  // constant.
  node().fault("hold", "getblockcount", 30, 5);
  const int before = env_->calls_of("getblockcount");
  std::vector<std::future<Result<Json>>> calls;
  for (int i = 0; i < 5; ++i)
    calls.push_back(std::async(std::launch::async, [] { return node_rpc("getblockcount", Json::array()); }));
  // Only waits for the state to settle; the checks after it report the actual numbers if it never
  // does.
  wait_until([&] { return env_->calls_of("getblockcount") - before == 4 && node_call_slots().waiting() == 1; });
  EXPECT_EQ(env_->calls_of("getblockcount") - before, 4);
  EXPECT_EQ(node_call_slots().waiting(), 1u);
  EXPECT_EQ(node_call_slots().available(), 0u);

  // Traced: four at the node and one waiting; one is let go, its slot passes to the fifth, and the
  // node has then seen five calls with four still held. The later "[4]" lets those go.
  env_->result("sim_release", "[1]");  // one finishes, the fifth goes in
  wait_until([&] { return env_->calls_of("getblockcount") - before == 5; });
  EXPECT_EQ(env_->calls_of("getblockcount") - before, 5);
  EXPECT_EQ(node_call_slots().waiting(), 0u);
  env_->result("sim_release", "[4]");
  for (auto& c : calls) EXPECT_TRUE(c.get());
  EXPECT_EQ(node_call_slots().available(), kNodeCallSlots);
}

TEST(NodeRpcSlots, WaitersAreServedInArrivalOrder) {
  FairSemaphore sem(1);
  // Takes the only permit, so each thread started below has to queue.
  sem.acquire();
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      sem.acquire();
      {
        std::lock_guard lock(mu);
        order.push_back(i);
      }
      sem.release();
    });
    // The next thread starts only when this one is counted as waiting. Without this the scheduler
    // would decide who arrives first, and the expected order would mean nothing.
    wait_until([&] { return sem.waiting() == static_cast<std::size_t>(i + 1); });
  }
  // Starts the chain: the first waiter gets the permit, and each one passes it on with its own
  // release.
  sem.release();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sem.available(), 1u);
}

TEST_F(NodeRpcSim, JoinRunsCallsTogether) {
  const int before = env_->calls_of("getblockcount");
  node().fault("hold", "getblockcount", 30, 2);
  // The join returns only when both answers are in, so it runs on another thread while this one
  // watches the slots. Each joined call takes a slot of its own.
  auto joined = std::async(std::launch::async, [] {
    return node_rpc_join({{"getblockcount", arr()}, {"getblockcount", arr()}});
  });
  wait_until([&] { return node_call_slots().available() == kNodeCallSlots - 2; });
  EXPECT_EQ(node_call_slots().available(), kNodeCallSlots - 2);  // both are at the node at once
  env_->result("sim_release", "[2]");
  auto answers = joined.get();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].ok() && answers[1].ok());
  EXPECT_EQ(env_->calls_of("getblockcount") - before, 2);
}

TEST_F(NodeRpcSim, DepositHookSeesListings) {
  std::vector<std::string> seen;
  std::mutex mu;
  set_node_deposit_hook([&](std::string_view method, const Json&) {
    std::lock_guard lock(mu);
    seen.emplace_back(method);
  });
  (void)node_rpc("listtransactions", Json::array({"*", 10, 0, true}));
  (void)node_rpc("walletpassphrase", Json::array({"x", 1}));  // a failure is not handed on
  // The hook holds `seen` and `mu` by reference, so it has to be gone before they are destroyed.
  set_node_deposit_hook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"listtransactions"}));
}

// Has no shared node: encrypting the wallet changes it for good, and other tests count on an
// unencrypted one. The test builds its own environment instead.
class NodeLockSim : public ::testing::Test {};

TEST_F(NodeLockSim, LockObjectThroughEncryption) {
  test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  // `unlocked_until` tells the states apart: null for a wallet without encryption, which counts as
  // unlocked, 0 for an encrypted and locked one, and a positive time once it is opened.
  EXPECT_EQ(json_write(*test::answer_json(wallet_lock_reading())),
            R"({"encrypted":false,"unlocked":true,"unlocked_until":null})");
  ASSERT_TRUE(node_rpc("encryptwallet", Json::array({"correct horse"})));
  ASSERT_TRUE(env.node.restart());  // the node stops after encrypting
  env.home->point_at(env.node.datadir());
  EXPECT_EQ(json_write(*test::answer_json(wallet_lock_reading())),
            R"({"encrypted":true,"unlocked":false,"unlocked_until":0})");

  auto wrong = node_rpc_request("walletpassphrase", Json::array({"wrong", 60}));
  EXPECT_EQ(wrong.code, kNodeCodeWrongPassphrase);
  EXPECT_EQ(wrong.error, "walletpassphrase: Error: The wallet passphrase entered was incorrect.");
  // The wallet is still locked after the wrong passphrase, so the words are withheld with a code
  // of its own, distinct from the wrong-passphrase one.
  auto words = node_rpc_request("getmywords", arr());
  EXPECT_EQ(words.code, kNodeCodeUnlockNeeded);

  ASSERT_TRUE(node_rpc("walletpassphrase", Json::array({"correct horse", 600})));
  auto open = *test::answer_json(wallet_lock_reading());
  EXPECT_TRUE(open["encrypted"].get<bool>());
  EXPECT_TRUE(open["unlocked"].get<bool>());
  // The end of the unlocking depends on when the test runs, so only its being set is checked, not
  // its value.
  EXPECT_GT(open["unlocked_until"].get<std::int64_t>(), 0);
}

TEST(NodeRpcWipe, EmptiesEveryTextKeepsTheShape) {
  // Texts sit at three depths: directly in the object, in an array, and in an object inside that
  // array. Each becomes "", while keys, the number 1 and the order stay, so code that reads the
  // value afterwards still finds the same structure.
  Json v = *json_parse(R"({"word_list":"abandon about","n":[1,"x",{"p":"secret"}]})");
  wipe_json_value(v);
  EXPECT_EQ(json_write(v), R"({"word_list":"","n":[1,"",{"p":""}]})");
}

}  // namespace
}  // namespace qs
