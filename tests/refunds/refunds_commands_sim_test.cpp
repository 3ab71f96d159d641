// The refund commands as the interface sends them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/clock.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "platform/headless_shell.h"
#include "prices/price_services.h"
#include "support/price_sim.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refunds_commands.h"
#include "refunds/staff_refund.h"
#include "refunds_sim.h"
#include "support/json_text.h"

namespace qs::refunds {
namespace {

// Drives the refund commands through a headless shell, so a test sees the same JSON answers and
// error texts the interface would get. The registry and shell are fixture members, new for each
// test, while the simulated node behind them is shared by the whole suite and keeps its chain and
// wallet history.
class RefundCommandsSim : public test::PricedRefundSimSuite {
 protected:
  // The base goes first: it sets up the data home, the price services and the wallet's funds that
  // the commands work with.
  void SetUp() override {
    test::PricedRefundSimSuite::SetUp();
    registry_ = std::make_shared<Registry>();
    refunds_subsystem().register_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  // Blocks until the command has answered, so a test can look at the node or the journal straight
  // afterwards.
  InvokeAnswer run(std::string_view command, const std::string& payload) {
    return shell_.invoke("main", command, test::parse(payload)).wait();
  }
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(RefundCommandsSim, ForeignSpendsLeaveOutOurOwnSends) {
  const std::string alice = outside_address("foreign-alice");
  auto ours = run("refund", R"({"toAddress":")" + alice + R"(","amount":1,"reason":"r","orderAddress":"Rforeign"})");
  ASSERT_FALSE(ours.is_error()) << ours.error;
  // Sent straight through the node to the same address, bypassing the refund command. Address and
  // wallet match our own send, so the txid is what tells the two apart below.
  const std::string elsewhere = env_->result("sendtoaddress", R"([")" + alice + R"(", 2])").get<std::string>();

  // Marks the position in the node's call log, so the check below sees only what the command
  // itself asked for. Calls starting with sim_ are filtered out by calls_since.
  const std::size_t from = calls_now();
  // An hour back: the sends of this test lie well inside it whatever the
  // machine's speed (0 hours would keep only this very second's).
  auto a = run("foreign_spends", R"({"sinceHours":1})");
  ASSERT_FALSE(a.is_error()) << a.error;
  // A young chain is shorter than the look-back: the whole history is read.
  // Unconfirmed sends are in the answer: the mempool says which the node took.
  EXPECT_EQ(calls_since(from), (std::vector<std::string>{"getblockcount", "listsinceblock", "getrawmempool"}));
  EXPECT_EQ(a.value["trustworthy"], true);
  EXPECT_EQ(a.value["note"], "");
  bool listed_other = false;
  for (const Json& s : a.value["spends"]) {
    EXPECT_NE(s["txid"], ours.value["txid"]);
    if (s["txid"] == elsewhere) {
      listed_other = true;
      EXPECT_EQ(s["address"], alice);
      EXPECT_EQ(s["amount"], 2.0);
      EXPECT_EQ(s["is_owner_token"], false);
    }
  }
  EXPECT_TRUE(listed_other) << json_write(a.value);
  // A fractional look-back is refused with an error naming the member, not rounded.
  EXPECT_NE(run("foreign_spends", R"({"sinceHours":1.5})").error.find("`sinceHours`"), std::string::npos);
  // A negative look-back reads as none rather than failing.
  EXPECT_FALSE(run("foreign_spends", R"({"sinceHours":-5})").is_error());
}

// A transfer the node refused stays in the wallet, unconfirmed and out of
// the mempool: it is no spend. One the node took is listed.
TEST_F(RefundCommandsSim, ForeignSpendsListOnlyWhatTheNodeTook) {
  env_->node.receive(own_address(), "3100", 1);
  const std::string holder = own_address();
  const std::string outside = outside_address("foreign-untagged");
  ASSERT_FALSE(env_->result("issuequalifierasset", R"(["#FSKYC",1])").is_null());
  ASSERT_FALSE(env_->result("issue", R"(["FSGOLD",10,"","",0,true,false,""])").is_null());
  // The restricted asset carries #FSKYC as its verifier and the outside address was never given
  // that tag, so the node turns the transfer down. Plain FSGOLD has no verifier and goes through.
  ASSERT_FALSE(env_->result("issuerestrictedasset", R"(["$FSGOLD",5,"#FSKYC",")" + holder + R"(","",0,true,false,""])")
                   .is_null());
  env_->node.generate(1);
  // Uses call and not result, because the refusal is expected and its text is read from the raw
  // body.
  const auto refused = env_->node.call("transfer", R"(["$FSGOLD",1,")" + outside + R"("])");
  ASSERT_NE(refused.body.find("bad-txns-null-verifier-address-failed-verification"), std::string::npos)
      << refused.body;
  const Json taken = env_->result("transfer", R"(["FSGOLD",2,")" + outside + R"("])");
  ASSERT_TRUE(taken.is_array()) << json_write(taken);

  auto a = run("foreign_spends", R"({"sinceHours":1})");
  ASSERT_FALSE(a.is_error()) << a.error;
  std::vector<std::string> assets;
  // The wallet is shared with the other tests of the suite, so only spends to this test's own
  // outside address are compared.
  for (const Json& sp : a.value["spends"])
    if (sp["address"] == outside) assets.push_back(sp["asset"].get<std::string>());
  EXPECT_EQ(assets, std::vector<std::string>{"FSGOLD"}) << json_write(a.value);
}

TEST_F(RefundCommandsSim, StaffLimitsFromTheJournal) {
  // The time is passed in with the request, so the day the limits are counted for does not depend
  // on when the test runs.
  const std::int64_t now = 1'800'000'000;
  auto bad = run("staff_refund_limits", R"({"nowUnix":1.5})");
  ASSERT_TRUE(bad.is_error());
  EXPECT_NE(bad.error.find("`nowUnix`"), std::string::npos) << bad.error;

  auto empty = run("staff_refund_limits", R"({"nowUnix":)" + std::to_string(now) + "}");
  ASSERT_FALSE(empty.is_error()) << empty.error;
  // Compared as text, so member order and the .0 of each amount count too.
  EXPECT_EQ(json_write(empty.value),
            R"({"once":40000.0,"day":110000.0,"used":0.0,"left":110000.0,"currency":"KRW",)"
            R"("once_krw":40000.0,"day_krw":110000.0,"used_krw":0.0,"left_krw":110000.0})");

  // 40 units of today count (cancelled and yesterday's do not): half the day.
  RefundJournal j;
  const std::int64_t today = refund_day_key(now);
  struct Row {
    const char* state;
    std::int64_t day;
    // The reserved, dispatching and complete rows of today add up to 10 + 10 + 20 = 40. The
    // expected 55000 is half of the 110000 day limit, which makes 1375 won per unit.
    double usd;
  } rows[] = {{"reserved", today, 10}, {"dispatching", today, 10}, {"complete", today, 20},
              {"cancelled", today, 30}, {"complete", today - 86'400, 30}};
  for (const Row& row : rows) {
    Reservation r;
    r.request_id = "x";
    r.state = row.state;
    r.day = row.day;
    r.usd = row.usd;
    // Amount and sats are fillers: the used sum follows from usd, as five amounts of 1 could not
    // give 55000.
    r.amount = 1;
    r.sats = 1;
    r.currency = "KRW";
    j.reservations.push_back(r);
  }
  ASSERT_TRUE(write_refund_journal_file(refund_journal_path(), j).ok());
  auto half = run("staff_refund_limits", R"({"nowUnix":)" + std::to_string(now) + "}");
  EXPECT_EQ(half.value["used"], 55000.0);
  EXPECT_EQ(half.value["left"], 55000.0);

  // Overwrites the journal with JSON that breaks off. The stream is a temporary, so it is flushed
  // and closed before the next command reads the file.
  std::ofstream(refund_journal_path(), std::ios::trunc) << "{\"reservations\":";
  auto damaged = run("staff_refund_limits", R"({"nowUnix":)" + std::to_string(now) + "}");
  // A damaged journal comes back as an ordinary value with an error member and nothing left to
  // refund, not as a failed command.
  EXPECT_EQ(json_write(damaged.value), R"({"error":")" + std::string(kJournalDamagedText) +
                                           R"(","once":0,"day":0,"left":0,"currency":"KRW"})");
  EXPECT_TRUE(staff_refund_lock_free_for_tests());
}

TEST_F(RefundCommandsSim, StaffRefundAnswersTheMessageOnly) {
  auto missing = run("staff_refund", R"({"toAddress":"R","krw":1,"reason":"r","nowUnix":1,"orderAddress":"R"})");
  ASSERT_TRUE(missing.is_error());
  EXPECT_NE(missing.error.find("`requestId`"), std::string::npos) << missing.error;
  // Every member is present here, so the request gets past the member check and stops at the sale
  // lookup: no sale was booked for Rnone.
  auto none = run("staff_refund", R"({"toAddress":"R","krw":5000,"reason":"r","nowUnix":)" +
                                       std::to_string(now_unix()) + R"(,"orderAddress":"Rnone","requestId":")" +
                                       std::string(32, 'a') + R"("})");
  ASSERT_TRUE(none.is_error());
  EXPECT_EQ(none.error, kNoSaleText);
  // A refused refund must release the lock too, or the next one could not start.
  EXPECT_TRUE(staff_refund_lock_free_for_tests());
}

}  // namespace
}  // namespace qs::refunds
