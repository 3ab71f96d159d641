// The asset commands against the simulated node with an encrypted wallet:
// when the wallet is opened and relocked, answers lost after the write call
// left (never sent again), and settling such an issue from the wallet's
// asset transactions.
#include "support/asset_sim_support.h"

#include <set>

#include "assets/asset_rights.h"
#include "base/record_write.h"
#include "payout/payout_settle.h"
#include "support/file_text.h"

namespace qs::assets {
namespace {

using namespace test_support;

class AssetIssueSim : public AssetSimSuite {};

// The issue runs only inside a held wallet session, never taking its own.
TEST(IssueNewAsset, RefusesWithoutAHeldSession) {
  wallet::WalletSession held;
  wallet::WalletSession taken(std::move(held));
  const IssueRequest request{"GEM", sending::typed_amount(1), 0, false, std::nullopt, std::nullopt};
  auto r = issue_new_asset(held, request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.message(), "지갑 세션 없이 발행할 수 없습니다");
}

TEST_F(AssetIssueSim, CommandNamesAreKnown) { EXPECT_TRUE(c_.registry().problems().empty()); }

// Each wallet state the node can report: what is opened, what is sent, what
// comes back, and whether the wallet ends locked.
TEST_F(AssetIssueSim, WalletTableOfAnAssetCall) {
  struct Case {
    std::string what;
    bool open;
    std::optional<std::string> pass;
    std::string fault_method, fault_extra;
    std::string answer;  // "txid", "node" (the node's own text) or the exact answer
    std::vector<std::string> methods;
    bool locked_after;
  } cases[] = {
      {"locked, right", false, std::string(kPassphrase), "", "", "txid",
       {"getwalletinfo", "walletpassphrase", "issuequalifierasset", "walletlock"}, true},
      {"locked, none", false, std::nullopt, "", "", "error: 지갑이 잠겨 있습니다. 암호가 필요합니다.",
       {"getwalletinfo"}, true},
      {"locked, wrong", false, std::string("wrong horse"), "", "", "node", {"getwalletinfo", "walletpassphrase"},
       true},
      {"locked, empty", false, std::string(), "", "", "node", {"getwalletinfo", "walletpassphrase"}, true},
      {"open", true, std::string(kPassphrase), "", "", "txid", {"getwalletinfo", "issuequalifierasset"}, false},
      {"state unknown", false, std::string(kPassphrase), "getwalletinfo", R"(,"code":-1,"message":"gone")", "node",
       {"getwalletinfo", "issuequalifierasset"}, true},
      {"call refused", false, std::string(kPassphrase), "issuequalifierasset", R"(,"code":-8,"message":"refused")",
       "error: issuequalifierasset: refused",
       {"getwalletinfo", "walletpassphrase", "issuequalifierasset", "walletlock"},
       true},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.open) open_wallet(600);
    if (!k.fault_method.empty()) fault(k.fault_method, "error", k.fault_extra);
    take_calls(*env_);
    Json args{{"name", "TBL" + std::to_string(n++)}, {"qty", 1}};
    if (k.pass) args["passphrase"] = *k.pass;
    const std::string out = c_.outcome("issue_qualifier", args);
    if (k.answer == "txid") {
      EXPECT_TRUE(std::regex_match(out, std::regex(kNoRight))) << out;
    } else if (k.answer == "node") {
      EXPECT_TRUE(out.starts_with("error: ")) << out;
      EXPECT_EQ(out.find("지갑이 잠겨"), std::string::npos) << out;
      EXPECT_EQ(out.find("암호가 맞지"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, k.answer);
    }
    const Calls calls = take_calls(*env_);
    EXPECT_EQ(mint_methods(calls), with_mint_look(k.methods, "issuequalifierasset"));
    if (count_of(calls, "walletpassphrase")) {
      EXPECT_EQ(calls[1], kUnlock);
    }
    if (count_of(calls, "issuequalifierasset")) {
      EXPECT_EQ(calls[calls.size() - (k.methods.back() == "walletlock" ? 2 : 1)],
                "issuequalifierasset [\"#TBL" + std::to_string(n - 1) + "\",1.0,\"\",\"\",false,\"\"]");
    }
    EXPECT_EQ(wallet_locked(), k.locked_after);
    env_->node.clear_faults();
    env_->result("sim_wallet", R"([{"lock":true}])");
  }
}

// The right lies at one address: it goes in as change and the reply says so.
TEST_F(AssetIssueSim, TagKeepsTheQualifierWhereItWas) {
  const std::string target = test::fresh_address(*env_);
  const std::string out =
      c_.outcome("tag_address", Json{{"tag", "KYC"}, {"address", target}, {"passphrase", kPassphrase}});
  const Json reply = *json_parse(out);
  ASSERT_TRUE(reply.is_object()) << out;
  EXPECT_EQ(reply["owner_token"], "#KYC");
  EXPECT_EQ(reply["owner_pinned"], true);
  ASSERT_TRUE(reply["owner_address"].is_string());
  const Calls calls = take_calls(*env_);
  ASSERT_EQ(count_of(calls, "addtagtoaddress"), 1);
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "addtagtoaddress [\"#KYC\"," + json_write(Json(target)) + "," +
                          json_write(reply["owner_address"]) + "]"),
            calls.end());
  EXPECT_EQ(calls.back(), "walletlock []");
  EXPECT_EQ(json_write(env_->result("listtagsforaddress", "[\"" + target + "\"]")), R"(["#KYC"])");
  take_calls(*env_);
  // An address the node does not call valid stops before the wallet.
  EXPECT_EQ(c_.outcome("tag_address", Json{{"tag", "#KYC"}, {"address", "nope"}, {"passphrase", kPassphrase}}),
            "error: 주소가 올바르지 않습니다.");
  EXPECT_EQ(take_calls(*env_), Calls{R"(validateaddress ["nope"])"});
}

// A write whose answer is lost goes once; the text passes unchanged and a
// wallet the command opened is locked again.
TEST_F(AssetIssueSim, LostAnswersAreNeverSentTwice) {
  const std::string target = test::fresh_address(*env_);
  struct Case {
    std::string command;
    Json args;
    std::string method;
    bool opens;
  } cases[] = {
      {"tag_address", Json{{"tag", "KYC"}, {"address", target}, {"passphrase", kPassphrase}}, "addtagtoaddress",
       true},
      {"reissue", Json{{"asset", "GEM"}, {"qty", 5}, {"keepReissuable", true}, {"passphrase", kPassphrase}},
       "reissue", true},
      {"issue_asset", Json{{"name", "LOSTONE"}, {"qty", 10}, {"units", 0}, {"reissuable", true}}, "issue", false},
  };
  for (const std::string kind : {"drop", "drop_after"}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(kind + " " + k.command);
      if (!k.opens) open_wallet(600);
      fault(k.method, kind);
      take_calls(*env_);
      EXPECT_EQ(c_.outcome(k.command, k.args), "error: " + sent_unknown_dropped_text(k.method));
      const Calls calls = take_calls(*env_);
      EXPECT_EQ(count_of(calls, k.method), 1);
      EXPECT_EQ(count_of(calls, "walletlock"), k.opens ? 1 : 0);
      if (k.opens) {
        EXPECT_EQ(calls.back(), "walletlock []");
        EXPECT_TRUE(wallet_locked());
      }
      // A mint's lost answer is the journal's, in the lane of its name.
      EXPECT_EQ(mint_pending_for(k.args.value("asset", k.args.value("name", ""))), k.method != "addtagtoaddress");
      env_->node.clear_faults();
      env_->result("sim_wallet", R"([{"lock":true}])");
      std::filesystem::remove_all(payout::payout_folder());
    }
  }
}

// A reissue lost on the way: the next one of that asset waits until the
// first is settled (taken as never made once the journal's window has
// passed); one lost after the node made it is found at once, and nothing
// is reissued again. Other assets go on meanwhile.
TEST_F(AssetIssueSim, NoSecondReissueWhileTheLostOneIsUnsettled) {
  const Json args{{"asset", "ORE"}, {"qty", 1}, {"keepReissuable", true}, {"passphrase", kPassphrase}};
  const auto is_reissued = [](const std::string& answer, const std::string& token) {
    return std::regex_match(answer, std::regex(R"(\{"owner_token":")" + token + R"(".*)"));
  };

  fault("reissue", "drop");
  ASSERT_TRUE(c_.outcome("reissue", args).starts_with("error: SENT_UNKNOWN: "));
  env_->node.clear_faults();
  ASSERT_TRUE(mint_pending_for("ORE"));
  take_calls(*env_);
  const std::string waiting = c_.outcome("reissue", args);
  EXPECT_TRUE(waiting.starts_with("error: " + std::string(payout::kUnconfirmedPayoutText))) << waiting;
  EXPECT_NE(waiting.find("발행 · "), std::string::npos) << waiting;
  EXPECT_EQ(count_of(take_calls(*env_), "reissue"), 0);
  // Another asset is no business of the lost one.
  EXPECT_TRUE(is_reissued(
      c_.outcome("reissue", Json{{"asset", "GEM"}, {"qty", 1}, {"keepReissuable", true}, {"passphrase", kPassphrase}}),
      "GEM!"));
  age_mint_marker("ORE", payout::kPayoutSettleSeconds - 60);
  const InvokeAnswer held = c_.start("reissue", args).wait();
  EXPECT_TRUE(held.error.starts_with(payout::kUnconfirmedPayoutText)) << held.error;
  EXPECT_EQ(held.error_kind, ErrorKind::PayoutUnconfirmed);
  age_mint_marker("ORE", payout::kPayoutSettleSeconds + 1);
  EXPECT_TRUE(is_reissued(c_.outcome("reissue", args), "ORE!"));
  EXPECT_FALSE(mint_pending_for("ORE"));

  const double supply = env_->result("getassetdata", R"(["ORE"])")["amount"].get<double>();
  fault("reissue", "drop_after");
  ASSERT_TRUE(c_.outcome("reissue", args).starts_with("error: SENT_UNKNOWN: "));
  env_->node.clear_faults();
  take_calls(*env_);
  // The lost one is among the wallet's reissues: the same reissue again is
  // answered with its txid, and nothing is minted twice.
  const Json landed = *json_parse(c_.outcome("reissue", args));
  ASSERT_TRUE(landed.is_object()) << json_write(landed);
  EXPECT_EQ(landed["owner_token"], "ORE!");
  EXPECT_EQ(landed["again"], true);
  const Json assets = env_->result("listsinceblock")["asset_transactions"];
  EXPECT_TRUE(std::any_of(assets.begin(), assets.end(), [&](const Json& e) {
    return e["txid"] == landed["txid"] && e["asset_type"] == "reissue_asset";
  })) << json_write(landed);
  EXPECT_EQ(count_of(take_calls(*env_), "reissue"), 0);
  EXPECT_EQ(env_->result("getassetdata", R"(["ORE"])")["amount"].get<double>(), supply + 1);
  EXPECT_FALSE(mint_pending_for("ORE"));

  // Another quantity: refused, naming the one that went through; the lane
  // is free, so the next reissue is the owner's own.
  fault("reissue", "drop_after");
  ASSERT_TRUE(c_.outcome("reissue", args).starts_with("error: SENT_UNKNOWN: "));
  env_->node.clear_faults();
  Json more = args;
  more["qty"] = 3;
  const std::string refused = c_.outcome("reissue", more);
  // Written as the owner writes a quantity of this whole-unit asset.
  EXPECT_TRUE(refused.starts_with("error: 직전 재발행(수량 1)이 이미 기록돼 있어요 (거래 번호 ")) << refused;
  EXPECT_EQ(count_of(take_calls(*env_), "reissue"), 1);
  EXPECT_TRUE(is_reissued(c_.outcome("reissue", more), "ORE!"));
  EXPECT_EQ(env_->result("getassetdata", R"(["ORE"])")["amount"].get<double>(), supply + 5);
}

// A lost reissue recorded by an earlier version ("reissue_unknown.json")
// still holds the next reissue back until it is settled.
TEST_F(AssetIssueSim, AnEarlierRecordOfALostReissueStillSettles) {
  const Json args{{"asset", "ORE"}, {"qty", 1}, {"keepReissuable", true}, {"passphrase", kPassphrase}};
  ASSERT_TRUE(reissue_unknown_note_for_tests("ORE", Amount::from_sats(Amount::kPerRvn), test::fresh_address(*env_)));
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("reissue", args), "error: " + std::string(kReissueStillCheckingText));
  EXPECT_EQ(take_calls(*env_), Calls{"listsinceblock []"});
  now_ += kIssueGiveUpSeconds;
  EXPECT_TRUE(std::regex_match(c_.outcome("reissue", args), std::regex(R"(\{"owner_token":"ORE!".*)")));
  EXPECT_EQ(json_parse(file_text(app_home_dir() / "reissue_unknown.json")).value_or(Json()), Json::array());
}

// A lost reissue is settled only by a reissue of its own quantity to its
// own address that no other journal record holds: an earlier reissue of
// another quantity, of the same quantity elsewhere, or of the same
// quantity to the same address sent and recorded by the program, is not
// it, whatever order the node lists them in (by txid).
TEST_F(AssetIssueSim, LostReissueIsSettledOnlyByItself) {
  const std::string same_place = test::fresh_address(*env_);
  const auto reissue = [&](double qty, bool to_same_place = false) {
    Json args{{"asset", "GEM"}, {"qty", qty}, {"keepReissuable", true}, {"passphrase", kPassphrase}};
    if (to_same_place) args["toAddress"] = same_place;
    return c_.outcome("reissue", args);
  };
  // The wallet's reissues of `asset`, by txid.
  const auto reissue_txids = [&](const std::string& asset) {
    std::set<std::string> out;
    const Json listed = env_->result("listsinceblock");
    for (const Json& e : listed["asset_transactions"])
      if (e["asset_name"] == asset && e["asset_type"] == "reissue_asset") out.insert(e["txid"].get<std::string>());
    return out;
  };
  const auto reissued = [](const std::string& answer) {
    return std::regex_match(answer, std::regex(R"(\{"owner_token":"GEM!".*)"));
  };
  struct Case {
    std::string what;
    double before;     // a reissue that goes through first (0: none)
    std::string lost;  // how the next one is lost
    double qty;
    bool landed;              // whether the lost one was made
    bool same_place = false;  // both to one address
  } cases[] = {
      {"dropped after another quantity", 500, "drop", 2, false},
      {"held past the limit after another quantity", 40, "drop_after", 4, true},
      {"made after the same quantity elsewhere", 3, "drop_after", 3, true},
      {"dropped after the same quantity elsewhere", 6, "drop", 6, false},
      {"dropped after the same quantity to the same address", 7, "drop", 7, false, true},
      {"made after the same quantity to the same address", 8, "drop_after", 8, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    now_ = now_unix();
    ASSERT_TRUE(reissued(reissue(k.before, k.same_place))) << "the earlier reissue";
    const double supply = env_->result("getassetdata", R"(["GEM"])")["amount"].get<double>();
    const std::set<std::string> before = reissue_txids("GEM");
    fault("reissue", k.lost);
    ASSERT_TRUE(reissue(k.qty, k.same_place).starts_with("error: SENT_UNKNOWN: "));
    env_->node.clear_faults();
    std::set<std::string> made;
    for (const std::string& t : reissue_txids("GEM"))
      if (!before.count(t)) made.insert(t);
    ASSERT_EQ(made.size(), k.landed ? 1u : 0u);
    take_calls(*env_);
    const std::string again = reissue(k.qty, k.same_place);
    if (k.landed) {
      const Json answer = *json_parse(again);
      EXPECT_EQ(answer["again"], true) << again;
      EXPECT_EQ(answer["txid"], *made.begin()) << "the lost reissue's own txid";
    } else {
      // Never reported as made: it waits, then goes once the journal's
      // window has passed.
      EXPECT_TRUE(again.starts_with("error: " + std::string(payout::kUnconfirmedPayoutText))) << again;
      age_mint_marker("GEM", payout::kPayoutSettleSeconds + 1);
      EXPECT_TRUE(reissued(reissue(k.qty, k.same_place)));
    }
    EXPECT_EQ(env_->result("getassetdata", R"(["GEM"])")["amount"].get<double>(), supply + k.qty);
  }
}

// The window's road: mark "sending", send, mark "unknown", check.
TEST_F(AssetIssueSim, LostIssueSettlesFromTheWalletsTransactions) {
  auto check = [&](const std::string& name) {
    return c_.outcome("issue_unknown_check", Json{{"name", name}, {"kind", "root"}});
  };
  const std::string since = R"(,"since":)" + std::to_string(now_) + "}";
  open_wallet(600);

  // Carried out, answer lost: it lands, and the record goes.
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "LANDS"}, {"kind", "root"}, {"state", "sending"}}),
            "null");
  EXPECT_EQ(check("LANDS"), R"({"state":"sending")" + since);
  fault("issue", "drop_after");
  ASSERT_TRUE(c_.outcome("issue_asset", Json{{"name", "LANDS"}, {"qty", 1}, {"units", 0}, {"reissuable", false}})
                  .starts_with("error: SENT_UNKNOWN: "));
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "LANDS"}, {"kind", "root"}, {"state", "unknown"}}),
            "null");
  const std::string landed = check(" LANDS ");
  EXPECT_TRUE(std::regex_match(landed, std::regex(R"(\{"state":"landed")" + since.substr(0, since.size() - 1) +
                                                  R"(,"txid":"[0-9a-f]{64}"\})")))
      << landed;
  EXPECT_EQ(check("LANDS"), R"({"state":"pending","since":null})");
  env_->node.generate(1);
  EXPECT_EQ(check("LANDS"), R"({"state":"none","since":null})");
  // A second issue of the recorded name burns nothing.
  take_calls(*env_);
  EXPECT_EQ(c_.outcome("issue_asset", Json{{"name", "LANDS"}, {"qty", 1}, {"units", 0}, {"reissuable", false}}),
            "error: " + std::string(kNameTakenText));
  EXPECT_EQ(count_of(take_calls(*env_), "issue"), 0);

  // Lost before the node made it: unknown for an hour, then nothing.
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "NEVER"}, {"kind", "root"}, {"state", "sending"}}),
            "null");
  fault("issue", "drop");
  ASSERT_TRUE(c_.outcome("issue_asset", Json{{"name", "NEVER"}, {"qty", 1}, {"units", 0}, {"reissuable", false}})
                  .starts_with("error: SENT_UNKNOWN: "));
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "NEVER"}, {"kind", "root"}, {"state", "unknown"}}),
            "null");
  EXPECT_EQ(check("NEVER"), R"({"state":"unknown")" + since);
  // The journal takes it as never made after its window; the window's
  // record keeps its own hour.
  age_mint_marker("NEVER", payout::kPayoutSettleSeconds + 1);
  now_ += 3599;
  EXPECT_EQ(check("NEVER"), R"({"state":"unknown")" + since);
  now_ += 1;
  EXPECT_EQ(check("NEVER"), R"({"state":"none")" + since);
  EXPECT_EQ(check("NEVER"), R"({"state":"none","since":null})");
  EXPECT_EQ(*json_parse(file_text(app_home_dir() / "issue_unknown.json")), Json::array());
}

// Flows started together on a locked wallet: each opens it for its own one
// asset call; none runs inside another's window.
TEST_F(AssetIssueSim, NoFlowInsideAnothersUnlockWindow) {
  std::vector<std::string> targets;
  for (int i = 0; i < 4; ++i) targets.push_back(test::fresh_address(*env_));
  take_calls(*env_);
  std::vector<InvokeTicket> tickets;
  for (int round = 0; round < 2; ++round) {
    tickets.push_back(c_.start("tag_address", Json{{"tag", "KYC"}, {"address", targets[2 * round]},
                                                   {"passphrase", kPassphrase}}));
    tickets.push_back(c_.start("reissue", Json{{"asset", "GEM"}, {"qty", 1}, {"keepReissuable", true},
                                               {"passphrase", kPassphrase}}));
    tickets.push_back(c_.start("issue_qualifier", Json{{"name", "RACE" + std::to_string(round)}, {"qty", 1},
                                                       {"passphrase", kPassphrase}}));
    tickets.push_back(c_.start("tag_address", Json{{"tag", "KYC"}, {"address", targets[2 * round + 1]},
                                                   {"passphrase", kPassphrase}}));
  }
  for (auto& t : tickets) {
    const InvokeAnswer a = t.wait();
    EXPECT_FALSE(a.is_error()) << a.error;
  }
  const std::set<std::string> writes = {"addtagtoaddress", "reissue", "issuequalifierasset"};
  // The right look-ups only read: they may run in any window.
  Calls calls;
  for (const std::string& c : take_calls(*env_)) {
    const std::string method = c.substr(0, c.find(' '));
    if (writes.count(method) || method == "getwalletinfo" || method == "walletpassphrase" || method == "walletlock")
      calls.push_back(c);
  }
  int unlocks = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].starts_with("walletpassphrase ")) continue;
    ++unlocks;
    // getwalletinfo just before; then one write, then the relock.
    ASSERT_GE(i, 1u);
    EXPECT_EQ(calls[i - 1], "getwalletinfo []");
    ASSERT_LT(i + 2, calls.size());
    EXPECT_TRUE(writes.count(calls[i + 1].substr(0, calls[i + 1].find(' ')))) << calls[i + 1];
    EXPECT_EQ(calls[i + 2], "walletlock []");
  }
  EXPECT_EQ(unlocks, 8);
  EXPECT_TRUE(wallet_locked());
}

// A unique name burns 5 and keeps the parent's owner token where it was; a
// sub-qualifier keeps its parent qualifier where it was.
TEST_F(AssetIssueSim, UniqueAndSubQualifierKeepTheirParents) {
  const OwnerTokenPosition gem = lookup_right_holder("GEM!");
  const OwnerTokenPosition kyc = lookup_right_holder("#KYC");
  ASSERT_TRUE(gem.address && kyc.address);
  open_wallet(600);
  take_calls(*env_);
  const Json unique = *json_parse(
      c_.outcome("issue_asset", Json{{"name", "GEM#T1"}, {"qty", 1}, {"units", 0}, {"reissuable", false}}));
  EXPECT_EQ(unique["owner_token"], "GEM!");
  EXPECT_EQ(unique["owner_address"], *gem.address);
  const Calls calls = take_calls(*env_);
  EXPECT_EQ(calls.back(), "issue [\"GEM#T1\",1.0,\"\"," + json_write(Json(*gem.address)) + ",0,false,false,\"\"]");
  EXPECT_EQ(lookup_right_holder("GEM!").address, gem.address);
  EXPECT_EQ(env_->result("getassetdata", R"(["GEM#T1"])")["amount"], 1);

  const Json sub = *json_parse(c_.outcome("issue_qualifier", Json{{"name", "#KYC/#SUB"}, {"qty", 1}}));
  EXPECT_EQ(sub["owner_token"], "#KYC");
  EXPECT_EQ(sub["owner_pinned"], true);
  EXPECT_EQ(lookup_right_holder("#KYC").address, kyc.address);
  EXPECT_FALSE(env_->result("getassetdata", R"(["#KYC/#SUB"])").is_null());
}

// What the wallet lists decides: an issue listed too early, abandoned or
// conflicted never counts as landed.
TEST_F(AssetIssueSim, OnlyALiveIssueOfTheRecordsTimeLands) {
  open_wallet(600);
  auto check = [&] {
    return *json_parse(c_.outcome("issue_unknown_check", Json{{"name", "MARKED"}, {"kind", "root"}}));
  };
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "MARKED"}, {"kind", "root"}, {"state", "sending"}}), "null");
  fault("issue", "drop_after");
  ASSERT_TRUE(c_.outcome("issue_asset", Json{{"name", "MARKED"}, {"qty", 1}, {"units", 0}, {"reissuable", false}})
                  .starts_with("error: SENT_UNKNOWN: "));
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "MARKED"}, {"kind", "root"}, {"state", "unknown"}}), "null");
  std::string txid;
  const Json listing = env_->result("listsinceblock");
  for (const Json& e : listing["asset_transactions"])
    if (e["asset_name"] == "MARKED") txid = e["txid"].get<std::string>();
  ASSERT_FALSE(txid.empty());
  auto mark = [&](const std::string& members) {
    env_->result("sim_tx_set", R"([{"txid":")" + txid + "\"," + members + "}]");
  };
  mark(R"("time":)" + std::to_string(now_ - 1200) + R"(,"timereceived":)" + std::to_string(now_ - 1200));
  EXPECT_EQ(check()["state"], "unknown");
  mark(R"("time":)" + std::to_string(now_) + R"(,"abandoned":true)");
  EXPECT_EQ(check()["state"], "unknown");
  mark(R"("abandoned":false,"conflicted":true)");
  EXPECT_EQ(check()["state"], "unknown");
  age_mint_marker("MARKED", payout::kPayoutSettleSeconds + 1);
  now_ += 3600;
  EXPECT_EQ(check()["state"], "none");
}

// Without the wallet's asset transactions nothing is settled.
TEST_F(AssetIssueSim, CheckKeepsTheRecordWhenTheListingFails) {
  ASSERT_EQ(c_.outcome("issue_unknown_mark", Json{{"name", "KEPT"}, {"kind", "root"}, {"state", "unknown"}}), "null");
  now_ += 7200;
  fault("listsinceblock", "error", R"(,"code":-1,"message":"down")");
  EXPECT_EQ(c_.outcome("issue_unknown_check", Json{{"name", "KEPT"}, {"kind", "root"}}), "error: listsinceblock: down");
  fault("listsinceblock", "result", R"(,"result":{"transactions":[]})");
  EXPECT_EQ(c_.outcome("issue_unknown_check", Json{{"name", "KEPT"}, {"kind", "root"}}),
            "error: 지갑의 자산 기록을 읽지 못했어요. 노드가 따라잡은 뒤 다시 해 주세요.");
  EXPECT_EQ(issue_unknown_load_for_tests().size(), 1u);
  EXPECT_EQ(c_.outcome("issue_unknown_check", Json{{"name", "KEPT"}, {"kind", "root"}}),
            R"({"state":"none","since":)" + std::to_string(now_ - 7200) + "}");
  EXPECT_EQ(issue_unknown_load_for_tests(), Json::array());
}

// A record left "sending" by an earlier run is judged by time.
TEST_F(AssetIssueSim, SendingAfterARestartIsJudgedByTime) {
  const std::string record = R"([{"name":"OLD","kind":"root","probe":"OLD","state":"sending","at":)" +
                             std::to_string(now_ - 7200) + "}]";
  ASSERT_TRUE(write_file_atomic(app_home_dir() / "issue_unknown.json", record));
  EXPECT_EQ(c_.outcome("issue_unknown_check", Json{{"name", "OLD"}, {"kind", "root"}}),
            R"({"state":"none","since":)" + std::to_string(now_ - 7200) + "}");
  EXPECT_EQ(c_.outcome("issue_unknown_check", Json{{"name", "O D"}, {"kind", "root"}}),
            "error: 자산 이름을 확인해 주세요.");
}

}  // namespace
}  // namespace qs::assets

namespace qs::assets {
namespace {

using namespace test_support;

class MintLanes : public AssetSimSuite {};

// Each call that mints, its answer held (the node made it) or its request
// dropped (the node never saw it): it is never sent again, a mint of
// another name by the same path goes on meanwhile, and the journal's
// settle (send_ack) finds the node's own transaction or, after the window,
// takes it as never made.
TEST_F(MintLanes, EveryMintPathIsJournalledByName) {
  open_wallet(600);
  const std::string own = test::fresh_address(*env_);
  for (int i = 0; i < 4; ++i) env_->result("issue", R"(["LR)" + std::to_string(i) + R"(",10,"","",0,true,false,""])");
  env_->node.generate(1);
  struct Path {
    std::string command;
    std::string method;
    std::function<std::pair<std::string, Json>(int n)> call;  // the lane's name and the arguments
  } paths[] = {
      {"issue_asset", "issue",
       [](int n) {
         const std::string name = "LANE" + std::to_string(n);
         return std::pair{name, Json{{"name", name}, {"qty", 3}, {"units", 0}, {"reissuable", false}}};
       }},
      {"issue_qualifier", "issuequalifierasset",
       [](int n) {
         const std::string name = "#LANEQ" + std::to_string(n);
         return std::pair{name, Json{{"name", name}, {"qty", 1}}};
       }},
      {"issue_restricted", "issuerestrictedasset",
       [own](int n) {
         const std::string name = "$LR" + std::to_string(n % 4);
         return std::pair{name, Json{{"name", name},
                                     {"qty", 5},
                                     {"verifier", "#KYC"},
                                     {"toAddress", own},
                                     {"units", 0},
                                     {"reissuable", false}}};
       }},
      {"issue_many_unique", "issueunique",
       [](int n) {
         const std::string tag = "L" + std::to_string(n);
         return std::pair{"GEM#" + tag, Json{{"root", "GEM"}, {"tags", {tag}}}};
       }},
      {"reissue", "reissue",
       [](int n) {
         const std::string asset = n % 2 ? "ORE" : "GEM";
         return std::pair{asset, Json{{"asset", asset}, {"qty", 2}, {"keepReissuable", true}}};
       }},
  };
  int n = 0;
  for (const Path& path : paths) {
    for (const std::string fault_kind : {"drop_after", "drop"}) {
      SCOPED_TRACE(path.command + " " + fault_kind);
      const bool made = fault_kind == "drop_after";
      // Named, not bound: a lambda below captures the name.
      const std::pair<std::string, Json> lane = path.call(n++);
      const std::string& name = lane.first;
      const Json& args = lane.second;
      const auto [other, other_args] = path.call(n++);
      const std::set<std::string> before = mints_of(name);
      fault(path.method, fault_kind);
      const std::string lost = c_.outcome(path.command, args);
      env_->node.clear_faults();
      ASSERT_TRUE(lost.starts_with("error: SENT_UNKNOWN: ")) << lost;
      ASSERT_TRUE(mint_pending_for(name));
      std::set<std::string> fresh;
      for (const std::string& t : mints_of(name))
        if (!before.count(t)) fresh.insert(t);
      ASSERT_EQ(fresh.size(), made ? 1u : 0u);

      // Another name goes; the lost one's lane stays.
      take_calls(*env_);
      const std::string went = c_.outcome(path.command, other_args);
      EXPECT_TRUE(std::regex_search(went, std::regex(R"("txid":"[0-9a-f]{64}"\}$)"))) << went;
      EXPECT_EQ(count_of(take_calls(*env_), path.method), 1);
      EXPECT_TRUE(mint_pending_for(name));

      const auto settle = [&] {
        auto settled = payout::payout_send_ack_or_settle("mint", payout::kMintKind, name);
        if (!settled) return Json(settled.message());
        return *settled ? record_json(**settled) : Json();
      };
      Json got = settle();
      if (made) {
        EXPECT_EQ(got.value("settled", ""), "paid") << got;
        EXPECT_EQ(got["asset"], name);
        EXPECT_EQ(got["txid"], *fresh.begin());
      } else {
        ASSERT_TRUE(got.is_string()) << got;
        EXPECT_TRUE(got.get<std::string>().starts_with(payout::kUnconfirmedPayoutText)) << got;
        age_mint_marker(name, payout::kPayoutSettleSeconds + 1);
        got = settle();
        EXPECT_EQ(got.value("settled", ""), "aborted") << got;
      }
      EXPECT_FALSE(mint_pending_for(name));
      EXPECT_EQ(count_of(take_calls(*env_), path.method), 0);
    }
  }
}

using MintWaiting = AssetSimSuite;

// A name that a wallet transaction not yet mined is making is not made
// again, whatever else the call asks: a unique tag asked again with another
// destination is refused naming the earlier mint, its first answer given
// or lost, alone or in a batch, and nothing reaches the node; the root's
// owner token stays free for other tags. Where the earlier one sent the tag
// to another wallet (listed under no entry of the wallet's), the node's
// decoding of it still names the tag.
TEST_F(MintWaiting, ANameWaitingInTheWalletIsNotMintedAgain) {
  open_wallet(600);
  const std::string outside = env_->result("sim_outside_address", R"([{"seed":"mint-waiting"}])").get<std::string>();
  const std::string own = test::fresh_address(*env_);
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "first answer lost" : "first answered");
    const std::string tag = lost ? "W2" : "W1";
    const std::string name = "GEM#" + tag;
    Json first{{"root", "GEM"}, {"tags", {tag}}};
    if (!lost) first["toAddress"] = outside;
    Json elsewhere{{"root", "GEM"}, {"tags", {tag}}, {"toAddress", lost ? outside : own}};
    if (lost) fault("issueunique", "drop_after");
    const std::string made = c_.outcome("issue_many_unique", first);
    env_->node.clear_faults();
    std::string txid;
    if (lost) {
      ASSERT_TRUE(made.starts_with("error: SENT_UNKNOWN: ")) << made;
      ASSERT_EQ(mints_of(name).size(), 1u);
      txid = *mints_of(name).begin();
    } else {
      const auto answer = json_parse(made);
      ASSERT_TRUE(answer && answer->contains("txid")) << made;
      txid = (*answer)["txid"];
    }
    const std::string refused = "error: " + name + " 은(는) 아직 블록에 들지 않은 이전 발행(거래 번호 " + txid +
                                ")이 만들고 있어 이번 발행은 보내지 않았어요.";
    take_calls(*env_);
    // After a lost answer the first retry settles it and is refused as
    // recorded; every one after by the wallet's transaction.
    const std::string again = c_.outcome("issue_many_unique", elsewhere);
    if (lost)
      EXPECT_NE(again.find("직전 발행(거래 번호 " + txid + ")이 이미 기록돼 있어 이번 발행은 보내지 않았어요."),
                std::string::npos)
          << again;
    else
      EXPECT_EQ(again, refused);
    EXPECT_EQ(c_.outcome("issue_many_unique", elsewhere), refused);
    EXPECT_EQ(c_.outcome("issue_many_unique", Json{{"root", "GEM"}, {"tags", {"X" + tag, tag}}}), refused);
    EXPECT_EQ(count_of(take_calls(*env_), "issueunique"), 0);
    // Another tag of the root goes.
    const std::string next = c_.outcome("issue_many_unique", Json{{"root", "GEM"}, {"tags", {"N" + tag}}});
    EXPECT_TRUE(std::regex_search(next, std::regex(R"("txid":"[0-9a-f]{64}"\}$)"))) << next;
  }
}

// ravend's wallet commits a mint before the mempool refuses a name another
// unmined transaction makes, then abandons it: the refused mint stays in
// the wallet's history, abandoned, never mined, its coins free again. It
// makes nothing: once the first is mined, a mint of the name is answered by
// the node's own refusal, not held back by the abandoned one.
TEST_F(MintWaiting, ARefusedDuplicateStaysAbandoned) {
  open_wallet(600);
  const double before = env_->result("getbalance").get<double>();
  ASSERT_TRUE(env_->result("issuequalifierasset", R"(["#DUPQ",1])").is_array());
  const double after_first = env_->result("getbalance").get<double>();
  const auto second = env_->node.call("issuequalifierasset", R"(["#DUPQ",1])");
  const auto reply = json_parse(second.body);
  ASSERT_TRUE(reply && (*reply)["error"].is_object()) << second.body;
  EXPECT_EQ((*reply)["error"]["code"], -4);
  EXPECT_EQ((*reply)["error"]["message"],
            "Error: The transaction was rejected! Reason given: bad-txns-issue-qualfier-contextualAsset with this name "
            "is already in the mempool");
  std::set<std::string> abandoned;
  for (const Json& e : env_->result("listtransactions", R"(["*",20,0,true])"))
    if (e["category"] == "send" && e["abandoned"] == true) abandoned.insert(e["txid"].get<std::string>());
  ASSERT_EQ(abandoned.size(), 1u);
  const std::string refused = *abandoned.begin();
  const Json tx = env_->result("gettransaction", Json::array({refused}).dump());
  EXPECT_EQ(tx["confirmations"], 0);
  EXPECT_EQ(tx["trusted"], false);
  for (const Json& d : tx["details"]) EXPECT_EQ(d["abandoned"], true);
  EXPECT_EQ(env_->result("getbalance").get<double>(), after_first) << "its coins are the wallet's again";
  EXPECT_LT(after_first, before);
  const Json mempool = env_->result("getrawmempool");
  EXPECT_EQ(std::count(mempool.begin(), mempool.end(), Json(refused)), 0);
  env_->node.generate(1);
  EXPECT_EQ(env_->result("gettransaction", Json::array({refused}).dump())["confirmations"], 0);

  EXPECT_EQ(c_.outcome("issue_qualifier", Json{{"name", "#DUPQ"}, {"qty", 1}}),
            "error: issuequalifierasset: Invalid parameter: asset_name '#DUPQ' has already been used");
}

}  // namespace
}  // namespace qs::assets
