// The wizard's issue steps against the simulated node with an encrypted
// wallet: the failure table, the history around each send, one issue at a
// time, and an issue whose answer was lost blocking every further one until
// it is settled.
#include <regex>

#include "assets/asset_issue.h"
#include "creation/create_issue.h"
#include "creation/history_steps.h"
#include "creation_test_support.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "sending/sending_commands.h"
#include "support/asset_sim_support.h"
#include "support/file_text.h"
#include "support/session_windows.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::creation {
namespace {

using test::Calls;
using test::kPassphrase;
using test::take_calls;
using test_support::CreationCommands;
using test_support::kPrint;

const std::string kTxid = "[0-9a-f]{64}";

using assets::test_support::count_of;
using assets::test_support::mint_methods;
using assets::test_support::with_mint_look;

class CreateIssueSim : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    EncryptedWalletSuite::SetUpTestSuite();
    if (!env_ || !env_->ok) return;
    env_->node.receive(test::fresh_address(*env_), "60000", 1);
    open_wallet(600);
    env_->result("issue", R"(["TAKEN",1,"","",0,true,false,""])");
    // A brand someone else owns: made here, its owner token given away.
    env_->result("issue", R"(["OTHERS",1,"","",0,true,false,""])");
    env_->node.generate(1);
    const std::string away = env_->result("sim_outside_address", R"([{"seed":"brand-elsewhere"}])").get<std::string>();
    env_->result("transfer", R"(["OTHERS!",1,")" + away + R"("])");
    env_->node.generate(1);
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    std::filesystem::remove(create_history_path());
    std::filesystem::remove_all(payout::payout_folder());
  }
  void TearDown() override {
    clear_test_clock();
    env_->node.clear_faults();
  }
  static void fault(const std::string& method, const std::string& kind, const std::string& extra = "") {
    env_->result("sim_fault", R"([{"method":")" + method + R"(","kind":")" + kind + "\"" + extra + "}]");
  }
  std::string begin(const std::string& brand, const std::string& title = "작품 모음") {
    const Json id = *json_parse(c_.outcome(
        "create_history_begin", Json{{"entry", {{"kind", "work"}, {"title", title}, {"brand", brand}, {"count", 2}}}}));
    EXPECT_TRUE(id.is_string()) << json_write(id);
    return id.is_string() ? id.get<std::string>() : std::string();
  }
  static Json issue_args(const std::string& step, const std::string& brand, Json names, const std::string& id,
                         bool with_pass = true) {
    Json a{{"step", step}, {"brand", brand}, {"names", std::move(names)}, {"quantity", 0}, {"historyId", id}};
    if (with_pass) a["passphrase"] = kPassphrase;
    return a;
  }
  static Json stored(const std::string& id) {
    auto e = get_create_history_entry(id);
    return e ? *e : Json();
  }
  CreationCommands c_;
};

// The owner's whole run: a brand, then works carrying a file's fingerprint,
// each on a locked wallet opened for the one issue and locked again.
TEST_F(CreateIssueSim, BrandThenWorksOnALockedWallet) {
  const std::string id = begin("ACME");
  const std::string brand = c_.outcome("create_issue", issue_args("brand", "ACME", Json::array(), id));
  ASSERT_TRUE(std::regex_match(brand, std::regex(R"(\{"owner_token":null,"owner_pinned":null,"txid":")" + kTxid + "\"}")))
      << brand;
  Calls calls = take_calls(*env_);
  const auto m = mint_methods(calls);
  const auto tail = with_mint_look({"getwalletinfo", "walletpassphrase", "issue", "walletlock"}, "issue");
  ASSERT_GE(m.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(m.end() - static_cast<std::ptrdiff_t>(tail.size()), m.end()), tail);
  EXPECT_EQ(calls[calls.size() - 5], R"(walletpassphrase ["***",30])");
  EXPECT_EQ(calls[calls.size() - 2], R"(issue ["ACME",1,"","",0,true,false,""])");
  EXPECT_TRUE(wallet_locked());
  Json entry = stored(id);
  EXPECT_EQ(entry["status"], "brand-sent");
  EXPECT_EQ(entry["brand_txid"], json_parse(brand)->at("txid"));
  EXPECT_FALSE(entry.contains("prev_status"));
  env_->node.generate(1);

  Json works = issue_args("uniques", "ACME", Json::array({"ACME#A1", "ACME#A-2"}), id);
  works["ipfsHash"] = kPrint;
  const Json reply = *json_parse(c_.outcome("create_issue", works));
  ASSERT_TRUE(reply.is_object()) << json_write(reply);
  EXPECT_EQ(reply["owner_token"], "ACME!");
  EXPECT_EQ(reply["owner_pinned"], true);
  ASSERT_TRUE(reply["owner_address"].is_string());
  calls = take_calls(*env_);
  EXPECT_EQ(count_of(calls, "issueunique"), 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      R"(issueunique ["ACME",["A1","A-2"],[")" + kPrint + R"(",")" + kPrint + R"("],"",)" +
                          json_write(reply["owner_address"]) + "]"),
            calls.end());
  EXPECT_EQ(calls.back(), "walletlock []");
  entry = stored(id);
  EXPECT_EQ(entry["status"], "done");
  EXPECT_EQ(entry["names"], Json::array({"ACME#A1", "ACME#A-2"}));
  EXPECT_EQ(entry["txid"], reply["txid"]);
  EXPECT_EQ(c_.outcome("create_fingerprints"), "[\"" + kPrint + "\"]");
  EXPECT_EQ(env_->result("getassetdata", R"(["ACME#A1"])")["ipfs_hash"], kPrint);
  EXPECT_EQ(*json_parse(c_.outcome("create_history_list")), Json::array({entry}));

  // The wizard's questions see what it made.
  env_->node.generate(1);
  const Json status = *json_parse(c_.outcome("create_status"));
  EXPECT_NE(std::find(status["brands"].begin(), status["brands"].end(), "ACME"), status["brands"].end());
  EXPECT_EQ(status["locked"], true);
  EXPECT_EQ(c_.outcome("create_names_taken", Json{{"names", {"ACME#A1", "ACME#ZZ", "ACME"}}}), "[true,false,true]");
  EXPECT_GE(json_parse(c_.outcome("create_tx_state", Json{{"txid", reply["txid"]}}))->get<std::int64_t>(), 1);
  EXPECT_EQ(c_.outcome("create_tx_state", Json{{"txid", std::string(63, 'a')}}), "error: 거래 번호를 확인해 주세요.");
  EXPECT_TRUE(c_.registry().problems().empty());
}

// A brand whose owner token the wallet holds is used as it is: a new entry
// begins past its brand, and an entry begun before the wallet held it
// moves on at its brand step. Nothing is sent, no passphrase is asked.
TEST_F(CreateIssueSim, ABrandTheWalletHoldsIsUsedAsItIs) {
  const std::string owned = begin("TAKEN", "내 브랜드의 작품");
  EXPECT_EQ(stored(owned)["status"], "brand-sent");
  EXPECT_EQ(stored(owned)["brand_txid"], "");

  const std::string earlier = begin("LATER", "먼저 시작한 기록");
  EXPECT_EQ(stored(earlier)["status"], "started");
  open_wallet(60);
  env_->result("issue", R"(["LATER",1,"","",0,true,false,""])");
  env_->result("walletlock");
  env_->node.generate(1);
  take_calls(*env_);
  const std::string answer = c_.outcome("create_issue", issue_args("brand", "LATER", Json::array(), earlier, false));
  EXPECT_EQ(answer,
            R"({"owner_token":null,"owner_pinned":null,"txid":"","say":")" + std::string(kBrandHeldText) + "\"}");
  const auto m = mint_methods(take_calls(*env_));
  EXPECT_EQ(std::count(m.begin(), m.end(), "issue"), 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), "walletpassphrase"), 0);
  EXPECT_EQ(stored(earlier)["status"], "brand-sent");
  EXPECT_TRUE(wallet_locked());
  EXPECT_FALSE(issue_in_progress().load());

  // The works go on the brand as they do after a brand step that burnt.
  Json works = issue_args("uniques", "TAKEN", Json::array({"TAKEN#W1"}), owned);
  works["ipfsHash"] = kPrint;
  const auto reply = json_parse(c_.outcome("create_issue", works));
  ASSERT_TRUE(reply && reply->is_object()) << c_.outcome("create_history_get", Json{{"id", owned}});
  EXPECT_EQ((*reply)["owner_token"], "TAKEN!");
  EXPECT_EQ(stored(owned)["status"], "done");
}

// What each failure answers, which node calls it made, where the history
// entry ends and whether the wallet ends locked.
TEST_F(CreateIssueSim, FailureTable) {
  struct Case {
    std::string what;
    std::string brand;
    std::function<void()> arrange;
    bool with_pass;
    std::string answer;  // exact, or "~" and a part of it
    std::vector<std::string> tail;  // the last node calls
    std::string status;             // of the entry after
    int issues;                     // issue calls made
  } cases[] = {
      {"bad brand", "ab", [] {}, true, "브랜드 이름을 확인해 주세요.", {}, "started", 0},
      {"name taken", "OTHERS", [] {}, true, std::string(kAlreadyThereText), {"listmyassets"}, "started", 0},
      {"locked, no passphrase",
       "FTA",
       [] {},
       false,
       "지갑이 잠겨 있습니다. 암호가 필요합니다.",
       {"getwalletinfo"},
       "started",
       0},
      {"wrong passphrase", "FTB", [] {}, true, "~passphrase", {"getwalletinfo", "walletpassphrase"}, "started", 0},
      {"refused by the node",
       "FTC",
       [] { fault("issue", "error", R"(,"code":-8,"message":"refused")"); },
       true,
       "~refused",
       {"getwalletinfo", "walletpassphrase", "issue", "walletlock"},
       "started",
       1},
      {"wallet state unknown",
       "FTD",
       [] { fault("getwalletinfo", "error", R"(,"code":-1,"message":"gone")"); },
       true,
       "~",
       {"getwalletinfo", "issue"},
       "started",
       1},
      {"no transaction id",
       "FTE",
       [] { fault("issue", "result", R"(,"result":[])"); },
       true,
       sent_unknown_message(kNoTxidText),
       {"getwalletinfo", "walletpassphrase", "issue", "walletlock"},
       "sent-unknown",
       1},
      // Its entry is the one the row before left unsettled.
      {"a send in flight",
       "FTF",
       [] {},
       true,
       "~SENT_UNKNOWN_PENDING: 보냈는지 아직 모르는 만들기가 있어요(FTE)",
       {},
       "sent-unknown",
       0},
  };
  std::string id;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.what != "a send in flight") id = begin(k.brand == "ab" ? "ABC" : k.brand, k.brand);
    take_calls(*env_);
    k.arrange();
    Json args = issue_args("brand", k.brand, Json::array(), id, k.with_pass);
    if (k.what == "wrong passphrase") args["passphrase"] = "wrong horse";
    const std::string out = c_.outcome("create_issue", args);
    if (k.answer.starts_with("~")) {
      EXPECT_TRUE(out.starts_with("error: ")) << out;
      EXPECT_NE(out.find(k.answer.substr(1)), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "error: " + k.answer);
    }
    const Calls calls = take_calls(*env_);
    const auto m = mint_methods(calls);
    const auto tail = with_mint_look(k.tail, "issue");
    ASSERT_GE(m.size(), tail.size()) << out;
    EXPECT_EQ(std::vector<std::string>(m.end() - static_cast<std::ptrdiff_t>(tail.size()), m.end()), tail);
    EXPECT_EQ(count_of(calls, "issue"), k.issues);
    EXPECT_EQ(stored(id)["status"], k.status);
    EXPECT_TRUE(wallet_locked());
    EXPECT_FALSE(issue_in_progress().load());
    env_->node.clear_faults();
  }
}

// An answer lost after the node took the works: sent once, the wallet
// locked again, and nothing new begins or issues until it is settled: not
// while the node is catching up, and not as "not sent" before an hour.
TEST_F(CreateIssueSim, LostAnswerBlocksUntilSettled) {
  const std::int64_t t0 = now_unix();
  set_test_clock_ms(t0 * 1000);
  const std::string id = begin("LOST", "잃어버린 답");
  ASSERT_TRUE(json_parse(c_.outcome("create_issue", issue_args("brand", "LOST", Json::array(), id)))->is_object());
  env_->node.generate(1);
  take_calls(*env_);

  Json works = issue_args("uniques", "LOST", Json::array({"LOST#W1"}), id);
  works["ipfsHash"] = kPrint;
  fault("issueunique", "drop");
  EXPECT_EQ(c_.outcome("create_issue", works), "error: " + sent_unknown_dropped_text("issueunique"));
  Calls calls = take_calls(*env_);
  EXPECT_EQ(count_of(calls, "issueunique"), 1);
  EXPECT_EQ(calls.back(), "walletlock []");
  EXPECT_TRUE(wallet_locked());
  Json entry = stored(id);
  EXPECT_EQ(entry["status"], "sent-unknown");
  EXPECT_EQ(entry["prev_status"], "brand-sent");
  EXPECT_EQ(entry["unknown"], (Json{{"step", "uniques"}, {"names", {"LOST#W1"}}, {"at", t0}}));
  // The file may have been engraved: its fingerprint counts as made here.
  EXPECT_EQ(c_.outcome("create_fingerprints"), "[\"" + kPrint + "\"]");

  const std::string pending = "error: " + sent_unknown_pending_text(Json{{"title", "잃어버린 답"}});
  EXPECT_EQ(c_.outcome("create_history_begin",
                       Json{{"entry", {{"kind", "work"}, {"title", "t"}, {"brand", "NEXT"}, {"count", 1}}}}),
            pending);
  EXPECT_EQ(c_.outcome("create_issue", issue_args("brand", "NEXT", Json::array(), "")), pending);
  EXPECT_EQ(c_.outcome("create_issue", works), pending);
  EXPECT_EQ(count_of(take_calls(*env_), "issueunique"), 0);

  // Under the hour the owner cannot declare it unsent.
  set_test_clock_ms((t0 + 3599) * 1000);
  EXPECT_EQ(c_.outcome("create_resolve", Json{{"id", id}}), R"({"state":"unknown","waited":3599})");
  EXPECT_EQ(c_.outcome("create_resolve_not_sent", Json{{"id", id}}), "error: " + std::string(kStillUnknownText));
  // A node still catching up cannot say the name is free.
  set_test_clock_ms((t0 + 7200) * 1000);
  fault("getblockchaininfo", "result",
        R"(,"count":-1,"result":{"chain":"main","blocks":10,"headers":900,"initialblockdownload":true})");
  EXPECT_EQ(c_.outcome("create_resolve", Json{{"id", id}}), "error: " + std::string(assets::kNameUnconfirmedText));
  EXPECT_EQ(c_.outcome("create_resolve_not_sent", Json{{"id", id}}),
            "error: " + std::string(assets::kNameUnconfirmedText));
  EXPECT_EQ(stored(id)["status"], "sent-unknown");
  env_->node.clear_faults();
  EXPECT_EQ(c_.outcome("create_resolve", Json{{"id", id}}), R"({"state":"not-sent","waited":7200})");
  EXPECT_EQ(c_.outcome("create_resolve_not_sent", Json{{"id", id}}), "null");
  entry = stored(id);
  EXPECT_EQ(entry["status"], "brand-sent");
  EXPECT_EQ(entry["not_sent_at"], t0 + 7200);
  EXPECT_FALSE(entry.contains("unknown"));

  // Settled: the works go again, and this time their answer is lost after
  // the node made them: the check finds them and closes the entry.
  fault("issueunique", "drop_after");
  EXPECT_TRUE(c_.outcome("create_issue", works).starts_with("error: SENT_UNKNOWN: "));
  const Json found = *json_parse(c_.outcome("create_resolve", Json{{"id", id}}));
  EXPECT_EQ(found["state"], "done");
  EXPECT_EQ(found["entry"]["names"], Json::array({"LOST#W1"}));
  EXPECT_EQ(found["entry"]["txid"], "");
  EXPECT_EQ(c_.outcome("create_resolve_not_sent", Json{{"id", id}}), "error: " + std::string(kStillUnknownText));
  EXPECT_EQ(c_.outcome("create_resolve", Json{{"id", id}}), R"({"state":"done","entry":)" + json_write(stored(id)) + "}");
}

// A stop in the middle of a send leaves "sending": with no issue running it
// is taken as unknown and checked at once.
TEST_F(CreateIssueSim, SendCutOffByAStopIsChecked) {
  const std::string id = begin("GHOST");
  ASSERT_TRUE(mark_history_sending(id, "brand", {}));
  issue_in_progress() = true;
  EXPECT_EQ(json_parse(c_.outcome("create_resolve", Json{{"id", id}}))->at("state"), "sending");
  issue_in_progress() = false;
  const Json r = *json_parse(c_.outcome("create_resolve", Json{{"id", id}}));
  EXPECT_EQ(r["state"], "unknown");
  EXPECT_EQ(stored(id)["status"], "sent-unknown");
  EXPECT_EQ(stored(id)["interrupted"], true);
  // The brand's owner token is what a landed brand step leaves.
  open_wallet(600);
  env_->result("issue", R"(["GHOST",1,"","",0,true,false,""])");
  env_->result("sim_wallet", R"([{"lock":true}])");
  const Json landed = *json_parse(c_.outcome("create_resolve", Json{{"id", id}}));
  EXPECT_EQ(landed["state"], "brand-sent");
  EXPECT_EQ(landed["entry"]["brand_txid"], "");
  EXPECT_FALSE(landed["entry"].contains("interrupted"));
  EXPECT_TRUE(landed["entry"].contains("unknown"));
}

// One issue at a time: a second one while the first waits for the node is
// refused at once and writes nothing; the first goes on undisturbed.
TEST_F(CreateIssueSim, SecondIssueWhileOneIsSendingIsBusy) {
  const std::string first = begin("BUSYA"), second = begin("BUSYB");
  fault("issue", "hold", R"(,"seconds":30)");
  // The node's record holds every issue so far: wait for this one's call.
  const int issues_before = env_->calls_of("issue");
  InvokeTicket held = c_.start("create_issue", issue_args("brand", "BUSYA", Json::array(), first));
  ASSERT_TRUE(test::eventually(
      [&] { return env_->calls_of("issue") > issues_before && issue_in_progress().load(); }));
  const std::string before = file_text(create_history_path());
  EXPECT_EQ(c_.outcome("create_issue", issue_args("brand", "BUSYB", Json::array(), second)),
            "error: " + std::string(kIssueBusyText));
  EXPECT_EQ(file_text(create_history_path()), before);
  env_->result("sim_release");
  const InvokeAnswer a = held.wait();
  ASSERT_FALSE(a.is_error()) << a.error;
  EXPECT_EQ(stored(first)["status"], "brand-sent");
  EXPECT_EQ(stored(second)["status"], "started");
  EXPECT_FALSE(issue_in_progress().load());
  EXPECT_TRUE(wallet_locked());
}

// An issue and a send started together on a locked wallet: each opens its
// own window and the other's calls never fall inside it.
TEST_F(CreateIssueSim, IssueAndSendNeverShareAnUnlockWindow) {
  auto sends = std::make_shared<Registry>();
  sending::register_sending_commands(*sends);
  HeadlessShell send_shell;
  send_shell.set_command_handler(make_invoke_handler(sends));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string to = test::fresh_address(*env_);  // one payment to each
    const std::string brand = "RACE" + std::string(1, static_cast<char>('A' + round));
    const std::string id = begin(brand);
    env_->result("sim_wallet", R"([{"lock":true}])");
    take_calls(*env_);
    InvokeTicket issue = c_.start("create_issue", issue_args("brand", brand, Json::array(), id));
    InvokeTicket send = send_shell.invoke("main", "send_rvn",
                                          Json{{"toAddress", to}, {"amount", 0.01 * (round + 1)},
                                               {"requestId", "race" + std::to_string(round)},
                                               {"passphrase", kPassphrase}});
    const InvokeAnswer issued = issue.wait();
    const InvokeAnswer sent = send.wait();
    EXPECT_FALSE(issued.is_error()) << issued.error;
    EXPECT_FALSE(sent.is_error()) << sent.error;
    const std::set<std::string> spends = {"issue", "sendtoaddress"};
    const Calls seq = test::session_calls(take_calls(*env_), spends);
    EXPECT_EQ(test::windows_broken(seq, spends), "") << testing::PrintToString(seq);
    EXPECT_EQ(std::count(seq.begin(), seq.end(), "walletpassphrase"), 2) << testing::PrintToString(seq);
    EXPECT_TRUE(wallet_locked());
    env_->node.generate(1);
    std::filesystem::remove_all(payout::payout_folder());  // the next send is not held back by this one
  }
}

}  // namespace
}  // namespace qs::creation
