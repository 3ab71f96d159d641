#include "chain/broadcast.h"

#include <gtest/gtest.h>

#include "chain/chain_commands.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/quit_gate.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/outside_sims.h"
#include "support/settle_window.h"
#include "support/tx_states.h"

namespace qs::chain {
namespace {

using test::parse;

// A transaction the node reads (version 2, one input of a coin it does not
// have, one output), and its txid.
const std::string kTx =
    "02000000011111111111111111111111111111111111111111111111111111111111111111000000000151ffffffff01e80300000000"
    "00001976a914222222222222222222222222222222222222222288ac00000000";
const std::string kTxid = "a21591577754888dc202503887a9b700d09136c5ef651c0bf54cfdd823ac1549";

class BroadcastSim : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    ASSERT_TRUE(explorer().ok());
    explorer().use();
    explorer().clear_faults();
    explorer().set(R"({"sendtx_error":null})");
    // Each test's broadcasts have records of their own.
    std::error_code ec;
    std::filesystem::remove_all(payout::payout_folder(), ec);
  }
  void TearDown() override { EXPECT_EQ(quit_gate_view().in_flight, 0u) << "every public attempt releases its slot"; }
  static test::ExplorerSim& explorer() { return test::ExplorerSim::get(); }
  static int sent_to_explorer() { return explorer().count("/api/v2/sendtx/"); }
  // The node's next "sendrawtransaction" fails with this message.
  static void node_refuses(const std::string& message) {
    env_->node.fault("error", "sendrawtransaction", 0, 1, R"("code":-26,"message":")" + message + "\"");
  }
};

// The node's answer, its txid known before it went: used, the explorer not
// asked, and the journal's record of it done; sent again, the record
// answers without asking anyone.
TEST_F(BroadcastSim, NodeAnswerIsUsedAndExplorerNotAsked) {
  const int before = sent_to_explorer();
  env_->node.fault("result", "sendrawtransaction", 0, 1, R"("result":")" + kTxid + "\"");
  auto r = qs::test::answer_json(wallet_send_signed(kTx));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(json_write(*r), R"({"txid":")" + kTxid + R"(","note":"이 가게 서버가 네트워크에 알렸습니다."})");
  const int node_calls = env_->calls_of("sendrawtransaction");
  r = qs::test::answer_json(wallet_send_signed(kTx));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["txid"], kTxid);
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), node_calls);
  EXPECT_EQ(sent_to_explorer(), before);
}

// A node that answers another txid than the bytes' gives no answer of
// ours: the record waits under the txid, and the explorer is asked.
TEST_F(BroadcastSim, AnotherTxidIsNoAnswer) {
  env_->node.fault("result", "sendrawtransaction", 0, 1, R"("result":"ab12")");
  auto r = qs::test::answer_json(wallet_send_signed(kTx));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["via_public"], true);
  auto left = payout::payout_pending(payout::payout_folder(), payout::kSignedKind, kTxid);
  ASSERT_TRUE(left && *left);
  EXPECT_EQ((*left)->signed_txid, kTxid);
}

TEST_F(BroadcastSim, NodeRefusalGoesToExplorerWithTheTextUnchanged) {
  // The real node cannot decode this; the explorer takes it as sent.
  auto r = qs::test::answer_json(wallet_send_signed(" " + kTx + " "));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["note"], "이 가게 서버가 답하지 않아 공개 조회처를 통해 알렸습니다.");
  EXPECT_EQ((*r)["via_public"], true);
  EXPECT_EQ((*r)["txid"].get<std::string>().size(), 64u);
  EXPECT_EQ(json_write(*r).find(R"({"txid":)"), 0u);
  const Json sent = explorer().requests().back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["path"], "/api/v2/sendtx/");
  EXPECT_EQ(sent["body"], " " + kTx + " ");
  EXPECT_EQ(sent["content_type"], "text/plain");
}

TEST_F(BroadcastSim, ExplorerOutcomes) {
  const std::string e1 = "sendrawtransaction: missing-inputs";
  struct Case {
    std::string setup;     // /sim/set body
    bool ok;
    std::string expected;  // txid, or the whole error, or its start when it ends in ": "
  };
  const Case cases[] = {
      {R"({"sendtx_error":"bad-txns-vout-empty"})", false, e1 + " / 공개 조회처가 거절했습니다: bad-txns-vout-empty"},
      {R"({"fault":{"prefix":"/api/v2/sendtx/","kind":"html","count":1}})", false,
       e1 + " / 공개 조회처의 답을 읽지 못했습니다: "},
      {R"({"fault":{"prefix":"/api/v2/sendtx/","kind":"body","body":"{\"result\":5},","count":1}})", false,
       e1 + " / 공개 조회처의 답을 읽지 못했습니다: "},
      {R"({"fault":{"prefix":"/api/v2/sendtx/","kind":"body","body":"{\"result\":5}","count":1}})", false,
       e1 + " / 공개 조회처가 거래 번호를 주지 않았습니다."},
      {R"({"fault":{"prefix":"/api/v2/sendtx/","kind":"body","status":500,"body":"{\"error\":{\"x\":1},\"result\":\"feed\"}","count":1}})",
       true, "feed"},
      {R"({"fault":{"prefix":"/api/v2/sendtx/","kind":"body","body":"{\"error\":null,\"result\":\"beef\"}","count":1}})",
       true, "beef"},
  };
  for (const auto& c : cases) {
    explorer().set(c.setup);
    node_refuses("missing-inputs");
    auto r = qs::test::answer_json(wallet_send_signed(kTx));
    explorer().set(R"({"sendtx_error":null})");
    ASSERT_EQ(r.ok(), c.ok) << c.setup << " " << (r ? json_write(*r) : r.message());
    if (c.ok) {
      EXPECT_EQ((*r)["txid"], c.expected);
      EXPECT_EQ((*r)["via_public"], true);
    } else if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(r.message().starts_with(c.expected)) << r.message();
      EXPECT_GT(r.message().size(), c.expected.size());
    } else {
      EXPECT_EQ(r.message(), c.expected);
    }
  }
}

TEST_F(BroadcastSim, ExplorerUnreachable) {
  set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  node_refuses("missing-inputs");
  auto r = qs::test::answer_json(wallet_send_signed(kTx));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.message().starts_with("sendrawtransaction: missing-inputs / 공개 조회처에 닿지 못했습니다: "))
      << r.message();
}

// The node's answer lost and the explorer out of reach: the payment may
// have gone, and the failure says so by its kind, as every send's does.
TEST_F(BroadcastSim, ALostAnswerKeepsItsKindWhenTheExplorerIsOutOfReach) {
  set_public_explorer_base("http://127.0.0.1:" + std::to_string(test::free_loopback_port()));
  env_->node.fault("drop", "sendrawtransaction");
  auto r = wallet_send_signed(kTx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error_kind(), ErrorKind::SentUnknown) << r.message();
  EXPECT_TRUE(r.message().starts_with(kSentUnknownPrefix)) << r.message();
  auto left = payout::payout_pending(payout::payout_folder(), payout::kSignedKind, kTxid);
  ASSERT_TRUE(left && *left);
}

// ravend calls a transaction of its chain "already in block chain" only
// while an output of it is unspent; with every output spent it answers
// "Missing inputs". Looked for by its txid, it is found: sent, no explorer.
TEST_F(BroadcastSim, AMinedTransactionWhoseOutputsAreSpentIsFoundByItsTxid) {
  const int before = sent_to_explorer();
  const std::string own = env_->result("getnewaddress").get<std::string>();
  ASSERT_FALSE(env_->node.receive(env_->result("getnewaddress").get<std::string>(), "5", 1).empty());
  const std::string paid = env_->result("sendtoaddress", R"([")" + own + R"(", 1])").get<std::string>();
  const std::string hex = env_->result("gettransaction", R"([")" + paid + R"("])")["hex"].get<std::string>();
  env_->node.generate(1);
  // Everything the wallet holds, the payment's two outputs among it, to
  // another address of its own.
  const Json balance = env_->result("getbalance");
  const std::string other = env_->result("getnewaddress").get<std::string>();
  ASSERT_FALSE(
      env_->result("sendtoaddress", R"([")" + other + R"(", )" + json_write(balance) + R"(, "", "", true])").is_null());
  env_->node.generate(1);
  const std::string direct = env_->node.call("sendrawtransaction", R"([")" + hex + R"("])").body;
  ASSERT_NE(direct.find("Missing inputs"), std::string::npos) << direct << json_write(env_->result("listunspent"));

  auto r = qs::test::answer_json(wallet_send_signed(hex));
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["txid"], paid);
  EXPECT_EQ((*r)["note"], std::string(kBroadcastByNodeNote));
  EXPECT_EQ(sent_to_explorer(), before);
  auto left = payout::payout_pending(payout::payout_folder(), payout::kSignedKind, paid);
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->has_value());
}

TEST_F(BroadcastSim, WhileQuittingNothingIsSentAnywhere) {
  const int before = sent_to_explorer();
  const int node_before = env_->calls_of("sendrawtransaction");
  ASSERT_TRUE(prepare_quit());
  auto r = qs::test::answer_json(wallet_send_signed(kTx));
  cancel_quit();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), std::string(kQuitPreparingText) + " / " + std::string(kQuitPreparingText));
  // Nothing left: no record of it waits.
  auto left = payout::payout_pending(payout::payout_folder(), payout::kSignedKind, kTxid);
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->has_value());
  EXPECT_EQ(sent_to_explorer(), before);
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), node_before);
}

TEST_F(BroadcastSim, DuringARescanTheExplorerAnswers) {
  set_wallet_rescan_active(true);
  auto r = qs::test::answer_json(wallet_send_signed(kTx));
  set_wallet_rescan_active(false);
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ((*r)["via_public"], true);
}

// The chain's commands behind a shell without a display.
class ChainCommands {
 public:
  ChainCommands() : registry_(std::make_shared<Registry>()) {
    chain_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  InvokeAnswer send_signed(const std::string& hex) {
    return shell_.invoke("main", "wallet_send_signed", Json{{"hex", hex}}).wait();
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

class SignedWalletTransactions : public BroadcastSim {
 protected:
  void SetUp() override {
    BroadcastSim::SetUp();
    // The public explorer refuses what the node's mempool refuses.
    explorer().set(R"({"sendtx_error":"bad-txns-inputs-missingorspent"})");
  }
  struct Made {
    std::string txid;
    std::string hex;
  };
  // A payment the wallet made and the node holds in its mempool.
  static Made wallet_payment() {
    const std::string to = env_->result("getnewaddress").get<std::string>();
    EXPECT_FALSE(env_->node.receive(env_->result("getnewaddress").get<std::string>(), "5", 1).empty());
    const std::string txid = env_->result("sendtoaddress", json_write(Json::array({to, 1}))).get<std::string>();
    return {txid, env_->result("gettransaction", json_write(Json::array({txid})))["hex"].get<std::string>()};
  }
  static std::vector<std::filesystem::path> markers() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(payout::payout_folder(), ec))
      if (e.path().extension() == ".pending") out.push_back(e.path());
    return out;
  }
  static bool sent_recorded(const std::string& txid) {
    const auto done = payout::payout_done_ids(payout::payout_folder(), payout::kSignedKind, "").value();
    return done.size() == 1 && done.front().txid == txid;
  }
  // The node's own refusal of bytes whose coins another spend holds: in
  // its mempool, or in a block.
  static std::string refusal(test::TxState state) {
    return state == test::TxState::Conflicted ? "sendrawtransaction: Missing inputs"
                                              : "sendrawtransaction: 18: txn-mempool-conflict";
  }
};

// The wallet keeps its transaction whatever became of it; its bytes sent
// again are sent only while the mempool holds it. Abandoned with its coins
// spent again (-26) or conflicted by a mined spend (-25) the node's refusal
// stands: nothing recorded as sent, no marker left.
TEST_F(SignedWalletTransactions, ARefusedWalletTransactionIsSentOnlyFromTheMempool) {
  ChainCommands c;
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    std::filesystem::remove_all(payout::payout_folder());
    const Made t = wallet_payment();
    test::put_tx_in_state(*env_, t.txid, state);
    const InvokeAnswer a = c.send_signed(t.hex);
    if (test::tx_state_paid(state)) {
      ASSERT_FALSE(a.is_error()) << a.error;
      EXPECT_EQ(a.value["txid"], t.txid);
      EXPECT_EQ(a.value["note"], std::string(kBroadcastByNodeNote));
      EXPECT_TRUE(sent_recorded(t.txid));
    } else {
      ASSERT_TRUE(a.is_error()) << json_write(a.value);
      EXPECT_EQ(a.error, refusal(state) + " / 공개 조회처가 거절했습니다: bad-txns-inputs-missingorspent");
      EXPECT_EQ(a.error_kind, ErrorKind::Failed);
      EXPECT_FALSE(sent_recorded(t.txid));
    }
    EXPECT_TRUE(markers().empty());
  }
}

// A lost answer whose lookup failed too leaves the marker. The wallet's
// transaction then settles it sent only from the mempool; abandoned or
// conflicted it keeps waiting, and once the window has passed it is taken
// as never sent and the same bytes are refused by the node.
TEST_F(SignedWalletTransactions, ALostAnswerSettlesSentOnlyFromTheMempool) {
  ChainCommands c;
  for (const test::TxState state : test::kTxStates) {
    SCOPED_TRACE(test::tx_state_name(state));
    std::filesystem::remove_all(payout::payout_folder());
    const Made t = wallet_payment();
    env_->node.fault("drop", "sendrawtransaction");
    env_->node.fault("error", "getrawtransaction", 0, 1, R"("code":-1,"message":"busy")");
    const InvokeAnswer lost = c.send_signed(t.hex);
    ASSERT_TRUE(lost.is_error());
    EXPECT_EQ(lost.error_kind, ErrorKind::SentUnknown) << lost.error;
    ASSERT_EQ(markers().size(), 1u);
    const std::filesystem::path marker = markers().front();

    test::put_tx_in_state(*env_, t.txid, state);
    const InvokeAnswer again = c.send_signed(t.hex);
    if (test::tx_state_paid(state)) {
      ASSERT_FALSE(again.is_error()) << again.error;
      EXPECT_EQ(again.value["txid"], t.txid);
      EXPECT_TRUE(sent_recorded(t.txid));
      EXPECT_TRUE(markers().empty());
      continue;
    }
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error_kind, ErrorKind::PayoutUnconfirmed) << again.error;
    EXPECT_FALSE(sent_recorded(t.txid));
    EXPECT_EQ(markers().size(), 1u);

    test::SettleWindowPassed window;
    test::pass_settle_window(marker, window);
    const InvokeAnswer last = c.send_signed(t.hex);
    ASSERT_TRUE(last.is_error());
    EXPECT_EQ(last.error, refusal(state) + " / 공개 조회처가 거절했습니다: bad-txns-inputs-missingorspent");
    EXPECT_EQ(last.error_kind, ErrorKind::Failed);
    EXPECT_FALSE(sent_recorded(t.txid));
    EXPECT_TRUE(markers().empty());
  }
}

}  // namespace
}  // namespace qs::chain
