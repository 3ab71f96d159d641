// POST /api/admin/issue as a phone reaches it (sealed envelopes over real
// HTTP on a loopback port) against the simulated node with an encrypted
// wallet: when the wallet is opened and relocked, what each refusal
// answers, and that nothing reaches the node before the caller is checked.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/asset_sim_support.h"
#include "base/clock.h"
#include "base/text.h"
#include "home/app_lock.h"
#include "shop_owner/issue_routes.h"
#include "support/sealed_shop_door.h"
#include "wallet/unlocked_wallet.h"

namespace qs::shop_owner {
namespace {

using assets::test_support::AssetSimSuite;
using assets::test_support::kNoRight;

const std::string kOwner(64, '4');
const std::string kStaff(64, '5');

// The wallet's calls among what the node received, in order.
std::vector<std::string> wallet_steps(const std::vector<std::string>& calls) {
  // A recorded call starts with its method, up to the first space. A call without a space is taken
  // whole, since substr with npos runs to the end. Methods other than the four below are dropped,
  // so the expected lists hold wallet steps and the issue alone.
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    const std::string method = c.substr(0, c.find(' '));
    if (method == "getwalletinfo" || method == "walletpassphrase" || method == "walletlock" || method == "issue")
      out.push_back(method);
  }
  return out;
}

class AdminIssueRoute : public AssetSimSuite {
 protected:
  void SetUp() override {
    AssetSimSuite::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // door would start on a half-built environment.
    if (HasFatalFailure()) return;
    register_issue_routes();
    door_.start(kOwner, {{"staff", kStaff}}, now_unix() + 86'400);
  }
  void TearDown() override {
    // The door stops first, so no request is still being served while the probe is cleared and the
    // base is torn down. The probe is set through a free function and not held by the fixture, so
    // a lock left on would reach the next test.
    door_.stop();
    set_app_lock_probe(nullptr);
    AssetSimSuite::TearDown();
  }

  qs::test::SealedAnswer issue(const Json& body, const std::string& token = kOwner) {
    return door_.call(token, "POST", "/api/admin/issue", body, now_unix());
  }
  // No passphrase leaves the member out, which is a different case from an empty one. An empty
  // confirm means "same as the name", so an empty confirmation cannot be sent through this helper.
  static Json body(const std::string& name, const std::optional<std::string>& pass,
                   const std::string& confirm = "") {
    Json b = Json{{"name", name},       {"qty", 10},
                  {"units", 0},         {"reissuable", false},
                  {"confirm", confirm.empty() ? name : confirm}};
    if (pass) b["passphrase"] = *pass;
    return b;
  }
  static Json error_of(std::string_view text) { return Json{{"error", std::string(text)}}; }

  qs::test::SealedShopDoor door_;
};

TEST_F(AdminIssueRoute, WalletTableOfThePhonesIssue) {
  // Each row starts from a locked wallet unless open is set. A wallet the route opened is locked
  // again after the issue, while one that was already open is neither opened nor relocked.
  struct Case {
    const char* what;
    bool open;
    // With none, the route stops after getwalletinfo. An empty text is not treated as none: it
    // goes on to walletpassphrase and is refused there, like the wrong one.
    std::optional<std::string> pass;
    // The extra text is pasted into the fault's JSON object right after the method, hence its
    // leading comma. When getwalletinfo itself fails, the route does not open the wallet but still
    // tries the issue, and the locked wallet turns that into a 502.
    std::string fault_method, fault_extra;
    int status;
    std::string error;  // empty: the node's own text; "-" on success
    std::vector<std::string> steps;
    bool locked_after;
  } cases[] = {
      {"locked, right", false, std::string(test::kPassphrase), "", "", 200, "-",
       {"getwalletinfo", "walletpassphrase", "issue", "walletlock"}, true},
      {"locked, none", false, std::nullopt, "", "", 400, std::string(wallet::kLockedNeedsPassphraseText),
       {"getwalletinfo"}, true},
      {"locked, wrong", false, std::string("wrong horse"), "", "", 400, "", {"getwalletinfo", "walletpassphrase"},
       true},
      {"locked, empty text", false, std::string(), "", "", 400, "", {"getwalletinfo", "walletpassphrase"}, true},
      {"open", true, std::string(test::kPassphrase), "", "", 200, "-", {"getwalletinfo", "issue"}, false},
      {"not encrypted by its answer", true, std::string(test::kPassphrase), "getwalletinfo",
       R"(,"kind":"result","result":{"walletversion":169900})", 200, "-", {"getwalletinfo", "issue"}, false},
      {"state unknown", false, std::string(test::kPassphrase), "getwalletinfo",
       R"(,"kind":"error","code":-1,"message":"gone")", 502, "", {"getwalletinfo", "issue"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.open) open_wallet(600);
    if (!c.fault_method.empty())
      env_->result("sim_fault", R"([{"method":")" + c.fault_method + "\"" + c.fault_extra + "}]");
    // Discards what the set-up above asked of the node, so that only the request's own calls are
    // compared.
    test::take_calls(*env_);
    // The rows issue PHONE1 to PHONE7, so no row meets an asset that an earlier one made.
    qs::test::SealedAnswer a = issue(body("PHONE" + std::to_string(++n), c.pass));
    const std::vector<std::string> calls = test::take_calls(*env_);
    EXPECT_EQ(a.status, c.status) << (a.body ? a.body->dump() : "");
    ASSERT_TRUE(a.body);
    if (c.error == "-") {
      // The issue routine's whole reply is the value of "txid".
      ASSERT_TRUE(a.body->contains("txid")) << a.body->dump();
      EXPECT_EQ(a.body->size(), 1u);
      EXPECT_TRUE(std::regex_match(json_write((*a.body)["txid"]), std::regex(kNoRight))) << a.body->dump();
    } else if (!c.error.empty()) {
      EXPECT_EQ(*a.body, error_of(c.error));
    } else {
      // The wording is the node's own here, so only the shape is held: one member, named error.
      ASSERT_TRUE(a.body->contains("error")) << a.body->dump();
      EXPECT_EQ(a.body->size(), 1u);
    }
    EXPECT_EQ(wallet_steps(calls), c.steps);
    EXPECT_EQ(wallet_locked(), c.locked_after);
    // The passphrase never shows in what the node was asked.
    for (const std::string& call : calls) EXPECT_EQ(call.find("wrong horse"), std::string::npos);
    // The next row needs a node without faults and a locked wallet; the rows that began open leave
    // it open.
    env_->node.clear_faults();
    env_->result("sim_wallet", R"([{"lock":true}])");
  }
}

TEST_F(AdminIssueRoute, NamesAreComparedTrimmedAndIssuedAsTheyCame) {
  const std::string pass(test::kPassphrase);
  // The two names are compared with the blanks at their ends removed but with letter case kept.
  // "CASE" against "case" is refused, while " SPACED" against "SPACED" agrees and goes on. What is
  // then issued is the untrimmed name, which is why that row ends in 502.
  struct Case {
    const char* what;
    std::string name, confirm;
    int status;
    // The mismatch has no steps at all, so it is found before the wallet is even asked about. The
    // 502 rows lack "issue" but end in walletlock: the name is refused before the write, and the
    // window is still closed.
    std::vector<std::string> steps;
  } cases[] = {
      {"letter case differs", "CASE", "case", 400, {}},
      {"spaces and tabs around the confirmation", "TRIMMED", " \tTRIMMED\t ", 200,
       {"getwalletinfo", "walletpassphrase", "issue", "walletlock"}},
      // The name rules refuse it after the wallet was opened, and it is closed again.
      {"leading space in the name", " SPACED", "SPACED", 502, {"getwalletinfo", "walletpassphrase", "walletlock"}},
      {"qualifier", "#QUAL", "#QUAL", 502, {"getwalletinfo", "walletpassphrase", "walletlock"}},
      {"restricted", "$LIMITED", "$LIMITED", 502, {"getwalletinfo", "walletpassphrase", "walletlock"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::take_calls(*env_);
    qs::test::SealedAnswer a = issue(body(c.name, pass, c.confirm));
    EXPECT_EQ(a.status, c.status) << (a.body ? a.body->dump() : "");
    if (c.status == 400) {
      EXPECT_EQ(a.body, std::optional<Json>(error_of(kIssueConfirmMismatchText)));
    }
    EXPECT_EQ(wallet_steps(test::take_calls(*env_)), c.steps);
    EXPECT_TRUE(wallet_locked());
  }
}

// Phone issues started together with the window's tag and reissue on a
// locked wallet: each flow opens the wallet for its own write alone, and
// no flow asks or opens the wallet inside another's window.
TEST_F(AdminIssueRoute, NoFlowInsideThePhoneIssuesWindow) {
  std::vector<std::string> targets;
  // The addresses are made before the record is emptied, so making them is not part of what is
  // examined.
  for (int i = 0; i < 2; ++i) targets.push_back(test::fresh_address(*env_));
  test::take_calls(*env_);
  std::vector<std::future<qs::test::SealedAnswer>> phones;
  std::vector<InvokeTicket> window;
  for (int round = 0; round < 2; ++round) {
    // launch::async gives each phone its own thread, as issue() blocks until the answer is there.
    // The round is captured by value because the loop variable changes while the thread runs.
    phones.push_back(std::async(std::launch::async, [this, round] {
      return issue(body("RACEPHONE" + std::to_string(round), std::string(test::kPassphrase)));
    }));
    // start() hands back a ticket without waiting for the answer, so both window commands overlap
    // with the phone's issue.
    window.push_back(c_.start("tag_address", Json{{"tag", "KYC"}, {"address", targets[round]},
                                                  {"passphrase", test::kPassphrase}}));
    window.push_back(c_.start("reissue", Json{{"asset", "GEM"}, {"qty", 1}, {"keepReissuable", true},
                                              {"passphrase", test::kPassphrase}}));
  }
  // All answers are awaited before the calls are taken, otherwise the record could end in the
  // middle of a window.
  for (auto& p : phones) EXPECT_EQ(p.get().status, 200);
  for (auto& t : window) {
    const InvokeAnswer a = t.wait();
    EXPECT_FALSE(a.is_error()) << a.error;
  }
  const std::set<std::string> writes = {"issue", "addtagtoaddress", "reissue"};
  std::vector<std::string> steps;
  for (const std::string& c : test::take_calls(*env_)) {
    const std::string method = c.substr(0, c.find(' '));
    if (writes.count(method) || method == "getwalletinfo" || method == "walletpassphrase" || method == "walletlock")
      steps.push_back(method);
  }
  int windows = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] != "walletpassphrase") continue;
    ++windows;
    // Guards the look at steps[i - 1] below.
    ASSERT_GE(i, 1u);
    // The question and the opening must be neighbours; any other flow's step between them would
    // show here.
    EXPECT_EQ(steps[i - 1], "getwalletinfo");
    // Up to the relock: one write and nothing that asks or opens the wallet.
    std::size_t end = i + 1;
    int written = 0;
    // For getwalletinfo, walletpassphrase, reissue, walletlock the scan starts at reissue, counts
    // one write and stops at walletlock. Running off the end means a window that was never closed.
    for (; end < steps.size() && steps[end] != "walletlock"; ++end) {
      EXPECT_TRUE(writes.count(steps[end])) << steps[end] << " inside a window";
      ++written;
    }
    EXPECT_LT(end, steps.size());
    EXPECT_EQ(written, 1);
  }
  // Two rounds of three flows each: one phone issue, one tag and one reissue.
  EXPECT_EQ(windows, 6);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(AdminIssueRoute, CallerAndApplicationLockComeBeforeTheNode) {
  const Json forbidden = Json{{"error", "권한 없음"}, {"code", "FORBIDDEN_ROLE"}};
  test::take_calls(*env_);
  qs::test::SealedAnswer staff = issue(body("STAFFISSUE", std::string(test::kPassphrase)), kStaff);
  EXPECT_EQ(staff.status, 401);
  EXPECT_EQ(staff.body, std::optional<Json>(forbidden));

  set_app_lock_probe([] { return true; });
  // With the application locked, staff still get 401 and not 423, so the role is checked before
  // the lock. Only the owner learns that the application is locked.
  staff = issue(body("STAFFISSUE", std::string(test::kPassphrase)), kStaff);
  EXPECT_EQ(staff.status, 401);
  qs::test::SealedAnswer owner = issue(body("LOCKEDAPP", std::string(test::kPassphrase)));
  EXPECT_EQ(owner.status, 423);
  EXPECT_EQ(owner.body, std::optional<Json>(error_of(kAppLockedText)));
  // None of the three requests reached the node, not even to ask about the wallet.
  EXPECT_TRUE(test::take_calls(*env_).empty());
}

TEST_F(AdminIssueRoute, TheCallerIsCheckedBeforeTheBody) {
  // In process the body can be any text, such as the lone brace below, which the Json-typed
  // issue() helper could not send.
  auto in_process = [&](const std::string& token, const std::string& text) {
    return door_.in_process("/api/admin/issue", token, text).status;
  };
  const std::string no_confirm = R"({"name":"A","qty":1,"units":0,"reissuable":false})";
  for (const std::string& token : {std::string(), std::string(kStaff)}) {
    // Neither the missing member nor the broken JSON is reported to a caller who may not issue.
    EXPECT_EQ(in_process(token, no_confirm), HttpStatus::unauthorized) << token;
    EXPECT_EQ(in_process(token, "{"), HttpStatus::unauthorized) << token;
  }
  // The owner's own faulty bodies still get the body's refusal.
  EXPECT_EQ(in_process(kOwner, no_confirm), HttpStatus::unprocessable_content);
  // One value is too large, one negative and one not whole; each is refused as a body fault before
  // the node is asked.
  for (const char* units : {"300", "-1", "2.5"})
    EXPECT_EQ(in_process(kOwner,
                         std::string(R"({"name":"A","qty":1,"reissuable":false,"confirm":"A","units":)") + units + "}"),
              HttpStatus::unprocessable_content)
        << units;
  EXPECT_TRUE(test::take_calls(*env_).empty());
}

}  // namespace
}  // namespace qs::shop_owner
