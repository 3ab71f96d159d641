/*
 * Runs staff refunds against a simulated node and price service and checks what was sent, what the
 * refund journal holds and what the ledger books. A request reserves its amount in the refund
 * journal before the wallet is asked to send; the reservation ends as "complete" or "cancelled",
 * or stays "dispatching" when the answer was lost. The payout journal holds a second record for
 * the sale, which send_ack later settles as paid or aborted. Faults are planted in the node just
 * before the call they are meant for. Answers come by callback, and the helpers wait for them
 * through a promise, so each test reads as a plain sequence.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>

#include "base/clock.h"
#include "base/text.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "ledger/ledger_book.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "platform/headless_shell.h"
#include "prices/price_services.h"
#include "records/json_members.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refund_paths.h"
#include "refunds/refund_send.h"
#include "refunds/refunds_commands.h"
#include "refunds/sale_payment_check.h"
#include "refunds/staff_refund.h"
#include "refunds_sim.h"
#include "support/json_text.h"
#include "support/price_sim.h"
#include "support/waiting.h"

namespace qs::refunds {
namespace {

// Price of 1 RVN in won with the stand-in's defaults: the median of 100 and 103.
constexpr double kStaffRate = 101.5;

using test::StaffSale;

// Helpers for making a request, waiting for its outcome and reading the journal back. TearDown
// looks at the refund lock after each test, so a path that ends without releasing it fails the
// test that took that path.
class StaffRefundSim : public test::PricedRefundSimSuite {
 protected:
  void TearDown() override {
    EXPECT_TRUE(staff_refund_lock_free_for_tests());
    test::PricedRefundSimSuite::TearDown();
  }

  static StaffRefundRequest request_for(const StaffSale& s, double krw, const std::string& id,
                                        const std::string& to = "") {
    // An empty address stands for the sale's payer, the one the payer check accepts in these
    // tests. The time is taken when the request is built, not when it runs.
    return StaffRefundRequest{to.empty() ? s.payer : to, krw, "불량", now_unix(), s.order, id};
  }
  static StaffRefundOutcome staff(StaffRefundRequest request) {
    // A promise cannot be copied, so the callback holds it through a shared pointer, which also
    // keeps it alive until set_value has returned. The pointer kept here means that a callback
    // that never comes leaves get() waiting for good instead of throwing a broken promise.
    auto answer = std::make_shared<std::promise<StaffRefundOutcome>>();
    auto got = answer->get_future();
    run_staff_refund(std::move(request), wallet::share_passphrase(std::nullopt),
                     [answer](StaffRefundOutcome o) { answer->set_value(std::move(o)); });
    return got.get();
  }
  // The states in the order the file holds them, so a test can check with one comparison how many
  // reservations exist and how each ended.
  static std::vector<std::string> journal_states() {
    std::vector<std::string> out;
    auto j = read_refund_journal_file(refund_journal_path());
    EXPECT_TRUE(j.ok()) << j.message();
    if (j)
      for (const Reservation& r : j->reservations) out.push_back(r.state);
    return out;
  }
  // Counts calls, not payments: a send that was refused, dropped or answered too late to be heard
  // is counted as well. Tests compare with an earlier value.
  static int sends() { return env_->calls_of("sendtoaddress"); }

};

// Request ids are 32 characters long. RequestChecksAndLimits shows that 31, or a capital A among
// them, is refused.
std::string staff_id(char c) { return std::string(32, c); }
// The simulated node lives for the whole suite: a request id an earlier test
// paid with is found again by its payout id, so these tests take their own.
std::string fresh_staff_id(char c) { return std::string(31, c) + "7"; }

// The plain good case, followed through the answer, the refund journal and the ledger, and then
// the same id once more.
TEST_F(StaffRefundSim, RefundedOnceBookedNegatedAndNeverRepeated) {
  const StaffSale sale = paid_sale(10000, 100);
  const int before = sends();
  StaffRefundOutcome done = staff(request_for(sale, 5000, staff_id('a')));
  ASSERT_TRUE(done.success) << done.failure.message;
  const Json& r = *done.success;
  const std::string txid = r["result"]["txid"].get<std::string>();
  EXPECT_EQ(r["result"]["to"], sale.payer);
  // 5,000 / 101.5 = 49.2610837..., kept to the coin's eight decimals.
  EXPECT_EQ(r["result"]["amount"], 49.26108374);
  EXPECT_EQ(r["amount"], 5000.0);
  EXPECT_EQ(r["currency"], "KRW");
  EXPECT_EQ(r["rate"], kStaffRate);
  EXPECT_EQ(r["symbol"], "₩");
  EXPECT_EQ(r["rvn"], 49.26108374);
  // Day limit 110,000 at 1,400 won a dollar; 5,000 of it used.
  EXPECT_DOUBLE_EQ(r["left"].get<double>(), 105000.0);
  EXPECT_EQ(r["left_krw"], r["left"]);
  EXPECT_EQ(r["notify_owner"], true);
  // One refund, one call to the wallet; a retry inside the refund would show here.
  EXPECT_EQ(sends(), before + 1);

  auto journal = read_refund_journal_file(refund_journal_path());
  ASSERT_TRUE(journal.ok());
  ASSERT_EQ(journal->reservations.size(), 1u);
  const Reservation& kept = journal->reservations[0];
  EXPECT_EQ(kept.state, "complete");
  EXPECT_EQ(kept.txid, std::optional<std::string>(txid));
  EXPECT_EQ(kept.payment_txid, sale.txid);
  // The journal keeps whole units of 1/100,000,000 RVN, so 49.26108374 RVN is 4,926,108,374 with
  // nothing lost to a double.
  EXPECT_EQ(kept.sats, 4'926'108'374u);

  const std::int64_t today = ledger::local_ymd(now_unix(), 0);
  // Without this flag the loop would pass when the ledger held no refund at all.
  bool booked = false;
  for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt)) {
    if (!member_text_is(e, "kind", "refund")) continue;
    booked = true;
    EXPECT_EQ(e["txid"], txid);
    EXPECT_EQ(e["address"], sale.payer);
    EXPECT_EQ(e["amount"], -5000.0);
    EXPECT_EQ(e["rvn"], -49.26108374);
  }
  EXPECT_TRUE(booked);

  // The same request id again, even asking for less: refused, nothing sent.
  StaffRefundOutcome again = staff(request_for(sale, 1000, staff_id('a')));
  ASSERT_FALSE(again.success);
  EXPECT_EQ(again.failure.message, kRequestUsedText);
  // Calling it "not sent" would be wrong, since this id did pay earlier.
  EXPECT_FALSE(again.failure.not_sent);
  EXPECT_EQ(sends(), before + 1);
}

// Two ways to be sure that nothing was paid, a refusal before the send and an error answer from
// the node. Both cancel the reservation and hand the request back.
TEST_F(StaffRefundSim, NotSentCasesCancelAndANewRequestPasses) {
  const StaffSale sale = paid_sale(10000, 100);
  const std::string stranger = outside_address("staff-stranger");
  const int before = sends();

  // The payer check refuses another address: cancelled before any send.
  StaffRefundOutcome other = staff(request_for(sale, 2000, staff_id('b'), stranger));
  ASSERT_FALSE(other.success);
  EXPECT_EQ(other.failure.message, kSaleStaffOnlyText);
  ASSERT_TRUE(other.failure.not_sent);
  // The failure carries the id and the request as made, so the caller can show exactly what did
  // not go out.
  EXPECT_EQ(other.failure.not_sent->request_id, staff_id('b'));
  EXPECT_EQ(json_write(refund_intent_to_json(other.failure.not_sent->request)),
            R"({"order_address":")" + sale.order + R"(","to":")" + stranger + R"(","amount":2000.0,"reason":"불량"})");
  // Repeated unchanged: the same not-sent answer.
  StaffRefundOutcome repeated = staff(request_for(sale, 2000, staff_id('b'), stranger));
  // The text differs from the first one: the repeat is answered from the cancelled reservation,
  // not by a second payer check.
  EXPECT_EQ(repeated.failure.message, kCancelledBeforeSendingText);
  EXPECT_TRUE(repeated.failure.not_sent);

  // The node turns the send down: nothing left the wallet.
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"error","code":-6,"message":"Insufficient funds"}])");
  StaffRefundOutcome refused = staff(request_for(sale, 2000, staff_id('c')));
  ASSERT_FALSE(refused.success);
  // The node's own words reach the caller. An error answer proves that the send did not happen,
  // unlike an answer that never came.
  EXPECT_NE(refused.failure.message.find("Insufficient funds"), std::string::npos) << refused.failure.message;
  EXPECT_TRUE(refused.failure.not_sent);
  // Two entries for three requests: the unchanged repeat added none.
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"cancelled", "cancelled"}));
  // Only the third request reached the wallet; the payer check stopped the others earlier.
  EXPECT_EQ(sends(), before + 1);

  // Cancelled ones count nowhere: the whole sale is still refundable.
  StaffRefundOutcome fresh = staff(request_for(sale, 10000, staff_id('d')));
  ASSERT_TRUE(fresh.success) << fresh.failure.message;
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"cancelled", "cancelled", "complete"}));
  // Nothing of the sale is left.
  StaffRefundOutcome more = staff(request_for(sale, 1, staff_id('e')));
  EXPECT_EQ(more.failure.message, kSaleRestText);
}

// A lost answer (the node paid) never pays twice: not the same request
// again, nor another one for the same sale.
TEST_F(StaffRefundSim, LostAnswerKeepsDispatchingAndBlocksThePayment) {
  const StaffSale sale = paid_sale(10000, 100);
  const int before = sends();
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  StaffRefundOutcome lost = staff(request_for(sale, 3000, staff_id('f')));
  ASSERT_FALSE(lost.success);
  EXPECT_EQ(lost.failure.message, std::string(kSentUnknownPrefix) + std::string(kSendUnknownText));
  EXPECT_FALSE(lost.failure.not_sent);
  // The state stays as it was when the send went out. Cancelling here would free the sale for a
  // second payment although the node has paid the first.
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"dispatching"}));
  // A new id for 1,000 won would fit, as 3,000 + 1,000 is well under 10,000. The unsettled refund
  // alone blocks it.
  StaffRefundOutcome next = staff(request_for(sale, 1000, staff_id('0')));
  EXPECT_EQ(next.failure.message, kEarlierRefundOpenText);
  StaffRefundOutcome same = staff(request_for(sale, 3000, staff_id('f')));
  // The used id is noticed before the open refund, so the same request gets its own text and not
  // the one above.
  EXPECT_EQ(same.failure.message, kRequestUsedText);
  EXPECT_FALSE(same.failure.not_sent);
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"dispatching"}));
  EXPECT_EQ(sends(), before + 1);
}

// The command carries a lost answer's kind, as every send's does: the
// outcome is not known, so the refund is not failed.
TEST_F(StaffRefundSim, TheCommandGivesALostAnswerItsKind) {
  // Goes through the command as a window would call it, with registry, handler and shell, because
  // the error kind is only visible in the invoke answer.
  auto registry = std::make_shared<Registry>();
  refunds_subsystem().register_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  const StaffSale sale = paid_sale(10000, 100);
  const StaffRefundRequest r = request_for(sale, 2000, fresh_staff_id('c'));
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  const InvokeAnswer lost = shell
                                .invoke("main", "staff_refund",
                                        Json{{"toAddress", r.to},
                                             {"krw", r.krw},
                                             {"reason", r.reason},
                                             {"nowUnix", r.now},
                                             {"orderAddress", r.order_address},
                                             {"requestId", r.request_id}})
                                .wait();
  // It is an error to the caller, but its kind sets it apart from a failed refund, so nobody has
  // to search the text for the prefix.
  ASSERT_TRUE(lost.is_error());
  EXPECT_EQ(lost.error, std::string(kSentUnknownPrefix) + std::string(kSendUnknownText));
  EXPECT_EQ(lost.error_kind, ErrorKind::SentUnknown);
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"dispatching"}));
}

// A lost answer, held (the node paid) or dropped (it never saw it), keeps
// its sale's lane of the payout journal: with the reservations gone (a
// damaged file put aside), a refund of that sale is still refused, while
// another sale's goes; send_ack settles the lane by the node's own payment
// or, after the window, as never sent.
TEST_F(StaffRefundSim, ALostRefundHoldsItsSalesLaneInThePayoutJournal) {
  // Counts up with each request, '0' to '6' over both rounds, so no refusal here can come from a
  // used id.
  char id = '0';
  for (const std::string fault : {"drop_after", "drop"}) {
    SCOPED_TRACE(fault);
    const StaffSale sale = paid_sale(10000, 100), other = paid_sale(10000, 100);
    // Counted per round, after both sales, since the node's counter runs on from one fault to the
    // next.
    const int before = sends();
    env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":")" + fault + R"("}])");
    StaffRefundOutcome lost = staff(request_for(sale, 3000, staff_id(id++)));
    ASSERT_FALSE(lost.success);
    EXPECT_FALSE(lost.failure.not_sent);
    // Takes away the reservation that would otherwise refuse the next request, so only the payout
    // journal can still know of the lost send.
    std::filesystem::remove(refund_journal_path());
    StaffRefundOutcome again = staff(request_for(sale, 3000, staff_id(id++)));
    ASSERT_FALSE(again.success);
    EXPECT_TRUE(again.failure.message.starts_with(payout::kUnconfirmedPayoutText)) << again.failure.message;
    // The second request certainly sent nothing and may say so, even though the first one's fate
    // is open. The two facts are reported side by side.
    EXPECT_TRUE(again.failure.not_sent);
    // The route's body says so beside the text; the lost one's does not.
    EXPECT_TRUE(again.failure.unconfirmed_payout);
    EXPECT_EQ(staff_refund_failure_body(again.failure)["unconfirmed_payout"], true);
    EXPECT_FALSE(staff_refund_failure_body(lost.failure).contains("unconfirmed_payout"));
    // The lane belongs to one sale, so an unsettled refund does not stop refunds of others.
    EXPECT_TRUE(staff(request_for(other, 3000, staff_id(id++))).success);
    // The lost send and the other sale's refund. The call counts under "drop" too, although the
    // node never acted on it.
    EXPECT_EQ(sends(), before + 2);

    // The sale's payment txid is the key of the lane, so it can be settled without knowing the
    // refund's request id.
    auto settled = payout::payout_send_ack_or_settle("staff", kStaffRefundKind, sale.txid);
    if (fault == "drop_after") {
      // Two checks in one: the call went through, and it had something to settle.
      ASSERT_TRUE(settled && *settled) << (settled ? "" : settled.message());
      EXPECT_EQ((*settled)->settled, "paid");
    } else {
      // The node knows no such payment, but that proves nothing yet: inside the window the lane
      // stays closed and the call gives an error with its own kind.
      ASSERT_FALSE(settled);
      EXPECT_TRUE(settled.message().starts_with(payout::kUnconfirmedPayoutText)) << settled.message();
      EXPECT_EQ(settled.error_kind(), ErrorKind::PayoutUnconfirmed);
      const auto marker = payout::payout_folder() / ("staff-refund." + hex_encode(sale.txid) + ".pending");
      // Dates the marker one second past the window, so the test need not wait for it. The age is
      // read from the file's times.
      const std::time_t then = std::time(nullptr) - payout::kPayoutSettleSeconds - 1;
      const utimbuf times{then, then};
      ASSERT_EQ(::utime(marker.c_str(), &times), 0);
      settled = payout::payout_send_ack_or_settle("staff", kStaffRefundKind, sale.txid);
      ASSERT_TRUE(settled && *settled) << (settled ? "" : settled.message());
      EXPECT_EQ((*settled)->settled, "aborted");
      // Once given up, the lane is free and the sale can be refunded under a new id.
      EXPECT_TRUE(staff(request_for(sale, 3000, staff_id(id++))).success);
    }
  }
}

// The owner's refund of an order and a staff refund of its sale: while one
// is unsettled the other is refused, a staff refund found by send_ack is
// completed and booked, and together they never pass what the sale paid.
TEST_F(StaffRefundSim, TheOwnersAndTheStaffsRefundsOfASaleSeeEachOther) {
  // In place before the settling below, which is expected to complete the reservation and book the
  // refund as well as close the lane.
  install_refund_settle_hooks();
  // The owner's refund takes its amount in RVN, the staff's in won, so the checks below have to
  // bring both to the same measure.
  auto owner = [](const StaffSale& s, double rvn) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto got = answer->get_future();
    send_order_refund({.order = s.order, .to = s.payer, .typed = sending::typed_amount(rvn), .reason = "반품"},
                      wallet::share_passphrase(std::nullopt),
                      [answer](Result<Json> r) { answer->set_value(std::move(r)); });
    return got.get();
  };
  // 3 RVN paid; a staff refund of 203 won is 2 RVN at 101.5 won.
  const StaffSale sale = paid_sale(304.5, 3);
  const int before = sends();
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  ASSERT_FALSE(staff(request_for(sale, 203, fresh_staff_id('a'))).success);
  // Also more than the sale has left (2 + 2 of 3 RVN), but the text shows that the unsettled
  // payout is what refuses it.
  Result<Json> refused = owner(sale, 2);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.message().starts_with(payout::kUnconfirmedPayoutText)) << refused.message();
  EXPECT_EQ(sends(), before + 1);

  auto settled = payout::payout_send_ack_or_settle("staff", kStaffRefundKind, sale.txid);
  ASSERT_TRUE(settled && *settled) << (settled ? "" : settled.message());
  ASSERT_EQ((*settled)->settled, "paid");
  // The refund's own answer was lost, so this txid was found by looking for the payment at the
  // node.
  const std::string txid = *(*settled)->txid;
  auto journal = read_refund_journal_file(refund_journal_path());
  ASSERT_TRUE(journal && journal->reservations.size() == 1);
  // The journal now reads as if the answer had arrived, and later refunds of this sale count the 2
  // RVN as given back.
  EXPECT_EQ(journal->reservations[0].state, "complete");
  EXPECT_EQ(journal->reservations[0].txid, std::optional<std::string>(txid));
  const std::int64_t today = ledger::local_ymd(now_unix(), 0);
  int booked = 0;
  for (const Json& e : ledger::ledger_read(today - 1, today + 1, 0, std::nullopt))
    booked += member_text_is(e, "kind", "refund") && member_text_is(e, "txid", txid) ? 1 : 0;
  // Exactly once. The count is tied to the txid, so refunds booked by other tests do not disturb
  // it.
  EXPECT_EQ(booked, 1);
  // Settling does not free the id: a late repeat from the phone must still not pay.
  EXPECT_EQ(staff(request_for(sale, 203, fresh_staff_id('a'))).failure.message, kRequestUsedText);

  // 2 RVN out: the owner may give 1 back, not 2; then nothing is left.
  EXPECT_EQ(owner(sale, 2).message(), kRefundsPastPaidText);
  Result<Json> rest = owner(sale, 1);
  ASSERT_TRUE(rest) << rest.message();
  EXPECT_EQ(staff(request_for(sale, 1, fresh_staff_id('b'))).failure.message, kSaleRestText);
  // The staff's lost refund and the owner's 1 RVN; the refusals between them sent nothing.
  EXPECT_EQ(sends(), before + 2);

  // An owner's refund whose answer was lost holds the staff's back.
  const StaffSale other = paid_sale(304.5, 3);
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop_after"}])");
  EXPECT_FALSE(owner(other, 1));
  // 100 won is less than 1 RVN and would fit beside the owner's 1 of 3, so only the open refund
  // refuses it.
  EXPECT_EQ(staff(request_for(other, 100, fresh_staff_id('c'))).failure.message, kEarlierRefundOpenText);
  EXPECT_EQ(sends(), before + 3);
}

// A staff refund dropped before the node, given up by send_ack after the
// window: its reservation is released, the day's limit no longer counts it
// and the sale can be refunded again.
TEST_F(StaffRefundSim, AGivenUpRefundIsReleased) {
  install_refund_settle_hooks();
  // Asks for the day's used won the way the page does. A reply without limits gives -1, which
  // matches none of the expected figures.
  auto used = [] {
    auto answer = std::make_shared<std::promise<StaffRefundLimitsReply>>();
    auto got = answer->get_future();
    staff_refund_limits(now_unix(), [answer](StaffRefundLimitsReply r) { answer->set_value(std::move(r)); });
    const StaffRefundLimitsReply reply = got.get();
    const auto* limits = std::get_if<StaffRefundLimits>(&reply);
    return limits ? limits->used : -1.0;
  };
  const StaffSale sale = paid_sale(10000, 100);
  env_->result("sim_fault", R"([{"method":"sendtoaddress","kind":"drop"}])");
  ASSERT_FALSE(staff(request_for(sale, 203, fresh_staff_id('d'))).success);
  // The unsettled refund counts in full. Otherwise staff could pass the day limit with refunds
  // whose answers were lost.
  EXPECT_DOUBLE_EQ(used(), 203.0);
  EXPECT_EQ(staff(request_for(sale, 203, fresh_staff_id('e'))).failure.message, kEarlierRefundOpenText);

  const auto marker = payout::payout_folder() / ("staff-refund." + hex_encode(sale.txid) + ".pending");
  const std::time_t then = std::time(nullptr) - payout::kPayoutSettleSeconds - 1;
  const utimbuf times{then, then};
  // With its times set back past the settle window the marker is old enough to be given up at
  // once.
  ASSERT_EQ(::utime(marker.c_str(), &times), 0);
  auto settled = payout::payout_send_ack_or_settle("staff", kStaffRefundKind, sale.txid);
  ASSERT_TRUE(settled && *settled) << (settled ? "" : settled.message());
  EXPECT_EQ((*settled)->settled, "aborted");
  // A single entry: the request refused above as a second one never got a reservation.
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"cancelled"}));
  EXPECT_DOUBLE_EQ(used(), 0.0);
  EXPECT_TRUE(staff(request_for(sale, 203, fresh_staff_id('f'))).success);
}

// The limits ask the exchange rate before they take the lock: an owner's
// refund beside a rate service that does not answer goes out at once.
TEST_F(StaffRefundSim, AnOwnersRefundDoesNotWaitOnTheLimitsRate) {
  const StaffSale sale = paid_sale(304.5, 3);
  // Both exchange-rate sources stall for 20 seconds, so a source that answers cannot stand in for
  // the other and end the wait early.
  test::PriceSim::get().set(
      R"({"script":{"frankfurter":{"kind":"delay","seconds":20},"erapi":{"kind":"delay","seconds":20}}})");
  auto answer = std::make_shared<std::promise<StaffRefundLimitsReply>>();
  auto limits = answer->get_future();
  // On a thread of its own, because the call may stay in the rate request and the test has to go
  // on meanwhile.
  std::thread asking([answer] {
    staff_refund_limits(now_unix(), [answer](StaffRefundLimitsReply r) { answer->set_value(std::move(r)); });
  });
  // A failing ASSERT returns from the test, and destroying a std::thread that is still joinable
  // ends the program. Declared after the thread, this guard is destroyed first and joins it on
  // each way out.
  struct Join {
    std::thread& t;
    ~Join() { t.join(); }
  } join{asking};
  // Waits until the rate has really been asked for. An owner's refund made before that would prove
  // nothing about the lock.
  ASSERT_TRUE(test::eventually(
      [] {
        const auto asked = test::PriceSim::get().routes();
        return std::find(asked.begin(), asked.end(), "frankfurter") != asked.end();
      },
      std::chrono::seconds(10)));
  EXPECT_TRUE(staff_refund_lock_free_for_tests()) << "the lock is held while the rate is asked";
  auto refunded = std::make_shared<std::promise<Result<Json>>>();
  auto sent = refunded->get_future();
  send_order_refund({.order = sale.order, .to = sale.payer, .typed = sending::typed_amount(1), .reason = "반품"},
                    wallet::share_passphrase(std::nullopt),
                    [refunded](Result<Json> r) { refunded->set_value(std::move(r)); });
  const Result<Json> done = sent.get();
  EXPECT_TRUE(done) << done.message();
  // A wait of zero only looks: the limits are still pending, so the refund finished while the rate
  // request was stuck.
  EXPECT_EQ(limits.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the refund waited on the rate";
  // Without a rate the won limits fall back to their fixed figures.
  const StaffRefundLimitsReply reply = limits.get();
  const auto* got = std::get_if<StaffRefundLimits>(&reply);
  ASSERT_NE(got, nullptr);
  // With a rate the figures are 40,000 and 110,000; these lower ones also show that the stalled
  // sources were given up and not read late.
  EXPECT_EQ(got->once, 30'000);
  EXPECT_EQ(got->day, 100'000);
}

// Two threads race with the same id. 4,000 twice fits the 10,000 won sale, so only the id,
// reserved under the lock, can stop the second.
TEST_F(StaffRefundSim, TwoRequestsAtOnceSendOnce) {
  const StaffSale sale = paid_sale(10000, 100);
  const int before = sends();
  auto first = std::async(std::launch::async, [&] { return staff(request_for(sale, 4000, staff_id('1'))); });
  auto second = std::async(std::launch::async, [&] { return staff(request_for(sale, 4000, staff_id('1'))); });
  StaffRefundOutcome a = first.get();
  StaffRefundOutcome b = second.get();
  // Exactly one succeeded. Which one is left open, since either thread may get there first.
  EXPECT_NE(a.success.has_value(), b.success.has_value());
  const StaffRefundOutcome& refused = a.success ? b : a;
  EXPECT_EQ(refused.failure.message, kRequestUsedText);
  EXPECT_EQ(sends(), before + 1);
  EXPECT_EQ(journal_states(), (std::vector<std::string>{"complete"}));
}

// The sale is worth 200,000 won, far more than the day limit, so what is left of it never decides
// a case here.
TEST_F(StaffRefundSim, RequestChecksAndLimits) {
  const StaffSale sale = paid_sale(200000, 2000);
  // Requests that must be turned down before anything is reserved. The first is over the 40,000
  // won limit by a millionth, so the comparison may not round.
  struct Row {
    const char* name;
    StaffRefundRequest request;
    std::string_view error;
  } rows[] = {
      {"above once", request_for(sale, 40000.000001, staff_id('2')), kStaffRequestCheckText},
      {"upper-case id", request_for(sale, 100, "A" + std::string(31, 'a')), kStaffRequestCheckText},
      {"short id", request_for(sale, 100, std::string(31, 'a')), kStaffRequestCheckText},
      {"p2sh refund address", request_for(sale, 100, staff_id('3'), outside_address("staff-p2sh", "p2sh")),
       kStaffRequestCheckText},
      {"unknown order", StaffRefundRequest{sale.payer, 100, "", now_unix(), "Rnowhere", staff_id('4')}, kNoSaleText},
  };
  const int before = sends();
  for (const Row& row : rows) {
    StaffRefundOutcome o = staff(row.request);
    EXPECT_FALSE(o.success) << row.name;
    EXPECT_EQ(o.failure.message, row.error) << row.name;
  }
  StaffRefundRequest long_reason = request_for(sale, 100, staff_id('5'));
  // One character over what passes: the check refuses a reason of 301.
  long_reason.reason = std::string(301, 'x');
  EXPECT_EQ(staff(long_reason).failure.message, kStaffRequestCheckText);
  EXPECT_EQ(sends(), before);
  // No refusal left a reservation, so the day's budget is still whole for the refunds that follow.
  EXPECT_TRUE(journal_states().empty());

  // Exactly the per-refund limit passes; the day budget then holds two more.
  for (char id : {'6', '7'}) {
    StaffRefundOutcome o = staff(request_for(sale, 40000, staff_id(id)));
    ASSERT_TRUE(o.success) << o.failure.message;
  }
  // 80,000 are used, and 40,000 more would make 120,000 of 110,000. The 30,000 after it fills the
  // day exactly, so a request that just reaches the limit is let through.
  StaffRefundOutcome over = staff(request_for(sale, 40000, staff_id('8')));
  EXPECT_EQ(over.failure.message, kDayLimitText);
  StaffRefundOutcome rest = staff(request_for(sale, 30000, staff_id('9')));
  ASSERT_TRUE(rest.success) << rest.failure.message;
  // Compared with a tolerance, because the rest is a difference of doubles.
  EXPECT_NEAR((*rest.success)["left"].get<double>(), 0.0, 1e-6);
}

// The ledger's reading kept from an earlier refund (its file dated back, as
// between two sales) gives way to a sale booked since.
TEST_F(StaffRefundSim, ASaleBookedAfterAKeptReadingIsFound) {
  (void)paid_sale(1000, 10);
  const std::filesystem::path file = ledger::ledger_dir() / ledger::ledger_month_file(now_unix());
  // With the file an hour old, a reading of it looks settled and may be kept. The sale before it
  // makes sure that the file exists.
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const StaffRefundRequest unknown{outside_address("staff-kept"),     100, "", now_unix(), "Rnowhere",
                                   "0123456789abcdef0123456789abcde7"};
  // This lookup fails on purpose: it reads the ledger while the next sale is not yet in it.
  EXPECT_EQ(staff(unknown).failure.message, kNoSaleText);
  const StaffSale sale = paid_sale(1000, 10);
  StaffRefundOutcome o = staff(request_for(sale, 100, "0123456789abcdef0123456789abcde8"));
  // Succeeds only if the ledger is read again, since the reading made for the unknown order lacks
  // this sale.
  EXPECT_TRUE(o.success) << o.failure.message;
}

TEST_F(StaffRefundSim, DaysTurnAtUtcMidnight) {
  const StaffSale sale = paid_sale(200000, 2000);
  // The day key is the day's first second in Unix time, so adding 86,399 gives its last.
  const std::int64_t last_second = refund_day_key(now_unix()) + 86'399;
  // The request's own time decides the day, so the test can cross midnight without waiting or
  // touching the clock.
  auto at = [&](std::int64_t now, char id) {
    StaffRefundRequest q = request_for(sale, 40000, staff_id(id));
    q.now = now;
    return staff(std::move(q));
  };
  for (char id : {'5', '6'}) {
    StaffRefundOutcome o = at(last_second, id);
    ASSERT_TRUE(o.success) << o.failure.message;
  }
  EXPECT_EQ(at(last_second, '7').failure.message, kDayLimitText);
  StaffRefundOutcome next_day = at(last_second + 1, '8');
  ASSERT_TRUE(next_day.success) << next_day.failure.message;
  // One second later only the new refund counts: 110,000 - 40,000 = 70,000. The 80,000 of the day
  // before is gone from the sum.
  EXPECT_DOUBLE_EQ((*next_day.success)["left"].get<double>(), 70000.0);
}

// Calls the payment check directly, without journal or send, and also counts how many transactions
// it fetches for each verdict.
TEST_F(StaffRefundSim, PaymentCheckTable) {
  const std::string order = own_address();
  const std::string payer = outside_address("check-payer");
  const std::string other = outside_address("check-other");
  // Builds the ledger's sale line by hand, so the booked RVN can differ from what was really paid.
  auto sale_of = [&](const Json& paid, double rvn) {
    return test::parse(R"({"kind":"sale","address":")" + order + R"(","txid":")" + paid["txid"].get<std::string>() +
                       R"(","rvn":)" + json_write(Json(rvn)) + "}");
  };
  // Gives the refusal text, empty when the check passes, with the number of raw transactions
  // fetched on the way.
  auto raw_fetches = [&](const Json& sale, const std::string& to) {
    const int before = env_->calls_of("getrawtransaction");
    Status s = check_sale_payment(sale, to);
    return std::make_pair(s.ok() ? std::string() : s.message(), env_->calls_of("getrawtransaction") - before);
  };

  std::string many = "[";
  // A payment with 129 inputs, all from the payer.
  for (int i = 0; i < 129; ++i) many += std::string(i ? "," : "") + R"({"address":")" + payer + R"(","amount":0.01})";
  many += "]";
  auto wide = raw_fetches(sale_of(outside_payment(order, 1, many, 1, R"(,"one_source":true)"), 1), payer);
  // A single fetch: the check gives up on so many inputs before it looks up where they came from.
  EXPECT_EQ(wide, std::make_pair(std::string(kSaleSenderUnknownText), 1));

  const std::string three = R"([{"address":")" + payer + R"(","amount":1},{"address":")" + payer +
                            R"(","amount":1},{"address":")" + payer + R"(","amount":1}])";
  auto shared = raw_fetches(sale_of(outside_payment(order, 2, three, 1, R"(,"one_source":true)"), 2), payer);
  // Three inputs but two fetches, the payment and the one transaction all three came from, which
  // is not asked for again per input.
  EXPECT_EQ(shared, std::make_pair(std::string(), 2));

  const std::string two = R"([{"address":")" + payer + R"(","amount":1},{"address":")" + other + R"(","amount":1}])";
  // The payer is one of two senders, and that is not enough: a single foreign input refuses the
  // refund.
  EXPECT_EQ(raw_fetches(sale_of(outside_payment(order, 1.5, two), 1.5), payer).first, kSaleStaffOnlyText);

  const std::string one = R"([{"address":")" + payer + R"(","amount":3}])";
  const Json exact = outside_payment(order, 1.99999999, one);
  // A booked amount one smallest unit above the payment passes; the next line is two units above
  // (2.00000001 against 1.99999999) and does not.
  EXPECT_EQ(raw_fetches(sale_of(exact, 2), payer).first, "");
  EXPECT_EQ(raw_fetches(sale_of(exact, 2.00000001), payer).first, refund_amount_unknown_error());
  EXPECT_EQ(raw_fetches(sale_of(exact, 1), outside_address("check-p2sh", "p2sh")).first, kSaleMismatchText);
  // No raw fetch at all: an unsettled payment is refused before its inputs matter.
  EXPECT_EQ(raw_fetches(sale_of(outside_payment(order, 1, one, 0), 1), payer),
            std::make_pair(std::string(kSaleUnsettledText), 0));
  EXPECT_EQ(raw_fetches(sale_of(outside_payment(order, 1, one, 1, R"(,"abandoned":true)"), 1), payer).first,
            kSaleUnsettledText);
  const int before = env_->calls_of("gettransaction");
  // The txid is a number and not text, so the sale counts as having no payment, and the node is
  // not even asked.
  EXPECT_EQ(check_sale_payment(test::parse(R"({"txid":5,"rvn":1})"), payer).message(), kSaleNoPaymentText);
  EXPECT_EQ(env_->calls_of("gettransaction"), before);
}

}  // namespace
}  // namespace qs::refunds

namespace qs::refunds {
namespace {

// An encrypted wallet that stays locked: the staff page sends no passphrase.
class StaffRefundLockedSim : public test::PricedRefundSimSuite {
 protected:
  static void SetUpTestSuite() {
    // A static member of the same name hides the base's, so gtest runs only this one and the
    // base's has to be called by hand.
    test::PricedRefundSimSuite::SetUpTestSuite();
    if (!env_->ok) return;
    // The wallet is given its coins before it is encrypted, so that a refusal later comes from the
    // lock and not from an empty wallet.
    env_->node.receive(env_->result("getnewaddress").get<std::string>(), "1000", 2);
    funded_ = true;
    // An encrypted wallet comes up locked after a restart. The restart's result goes into ok, so a
    // node that did not come back marks the whole suite's environment as unusable.
    env_->node.call("encryptwallet", R"(["staff lock"])");
    env_->node.stop();
    env_->ok = env_->node.restart();
  }
};

TEST_F(StaffRefundLockedSim, LockedWalletIsNotSentAndCancels) {
  const test::StaffSale sale = paid_sale(10000, 100);
  auto answer = std::make_shared<std::promise<StaffRefundOutcome>>();
  auto got = answer->get_future();
  // The passphrase is absent here, as in the fixture above it, so the refund has no means to
  // unlock the wallet.
  run_staff_refund(StaffRefundRequest{sale.payer, 1000, "r", now_unix(), sale.order, std::string(32, 'e')},
                   wallet::share_passphrase(std::nullopt),
                   [answer](StaffRefundOutcome o) { answer->set_value(std::move(o)); });
  StaffRefundOutcome o = got.get();
  ASSERT_FALSE(o.success);
  EXPECT_EQ(o.failure.message, "지갑이 잠겨 있습니다. 암호가 필요합니다.");
  // The lock is noticed before the send, so the outcome is certain and the request is handed back
  // with its id.
  ASSERT_TRUE(o.failure.not_sent);
  EXPECT_EQ(o.failure.not_sent->request_id, std::string(32, 'e'));
  auto journal = read_refund_journal_file(refund_journal_path());
  ASSERT_TRUE(journal.ok());
  ASSERT_EQ(journal->reservations.size(), 1u);
  // The reservation was made first and then withdrawn, so the amount does not stay charged to the
  // sale or the day.
  EXPECT_EQ(journal->reservations[0].state, "cancelled");
  // Compared with zero and not with an earlier count: the wallet is not even asked to send, in
  // this suite's single test.
  EXPECT_EQ(env_->calls_of("sendtoaddress"), 0);
  EXPECT_TRUE(staff_refund_lock_free_for_tests());
}

}  // namespace
}  // namespace qs::refunds
