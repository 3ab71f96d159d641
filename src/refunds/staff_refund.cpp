/*
 * Runs a staff refund from request to reply under one process-wide lock, with the refund journal
 * file as the shared state. Preparation checks the request against the sale, the limits and
 * earlier refunds, then saves a reservation that goes from "reserved" to "dispatching" before the
 * send. The send's answer makes it "complete" or "cancelled", or leaves it open when the outcome
 * is unknown. The settle hooks later close such open reservations under the same lock. The limits
 * query takes that lock too, so it reads the journal between refunds, not in the middle of one.
 */
#include "refunds/staff_refund.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "commands/registry.h"
#include "devfee/devfee_accrual.h"
#include "ledger/ledger_book.h"
#include "ledger/ledger_summary.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "prices/rvn_price.h"
#include "records/json_members.h"
#include "refunds/order_refund_book.h"
#include "refunds/refund_journal_file.h"
#include "refunds/refund_paths.h"
#include "refunds/refund_send.h"
#include "refunds/sale_payment_check.h"
#include "runtime/runtime.h"

namespace qs::refunds {

namespace {

// One process-wide lock; never destroyed, as detached steps may still let go
// of it at exit.
TurnLock& staff_lock() {
  static NeverDestroyed<TurnLock> lock;
  return *lock;
}

// Absorbs rounding when amounts are summed as doubles: 0.1 + 0.2 comes out slightly above 0.3 and
// must still fit a sale of 0.3.
constexpr double kStaffAmountTolerance = 0.00000001;
// A staff refund's payout id: this and its request id.
constexpr std::string_view kStaffPayoutPrefix = "staff-";
// Counted in bytes, not characters: a Hangul syllable takes three bytes in UTF-8, so 100 of them
// fill it.
constexpr std::size_t kStaffReasonMaxBytes = 300;

// The finite test also turns away infinity, which would pass a plain comparison with zero.
bool staff_positive(double x) { return std::isfinite(x) && x > 0; }

StaffRefundFailure staff_failure(std::string_view message) { return StaffRefundFailure{std::string(message), {}}; }

// For failures after the node may have paid. `not_sent` stays empty, so the reply body says
// "unresolved" and does not invite a second payment.
StaffRefundFailure sent_unknown(std::string_view message) {
  StaffRefundFailure failure = staff_failure(sent_unknown_message(message));
  failure.outcome_unknown = true;
  return failure;
}

// What one refund carries from its checks to the end of its send.
struct StaffRun {
  StaffRefundRequest request;
  fs::path path;
  RefundJournal journal;
  // An index and not a pointer, because adding to the vector may move its elements.
  std::size_t index = 0;  // of the new reservation
  RefundLimits limits;
  double rate = 0;
  std::uint64_t sats = 0;
  // This refund's share of the day limit in budget units, not a sum of money: 50,000 against a day
  // limit of 200,000 is a quarter of kDayBudgetUnits.
  double usd = 0;
  // Budget units already taken that day, without this refund; the amount left at the end subtracts
  // both.
  double used = 0;

  // Usable only once staff_refund_prepare has added the reservation; before that `index` is 0 and
  // may point at another refund or at nothing.
  Reservation& reservation() { return journal.reservations[index]; }
  // Builds the failure for a refund known not to have gone out, handing back the request as the
  // reservation recorded it. A PayoutUnconfirmed error is flagged separately.
  StaffRefundFailure not_sent(const Error& why) {
    const Reservation& r = journal.reservations[index];
    return StaffRefundFailure{
        why.message,
        StaffRefundFailure::NotSent{request.request_id, RefundIntent{r.order_address, r.to, r.amount, r.reason}},
        why.kind == ErrorKind::PayoutUnconfirmed};
  }
};

// Only a whole negative count is refused here: -1 fails, while 0 or a missing count passes. The
// demand for at least one confirmation comes later, from the node, in check_sale_payment.
bool sale_confirmations_ok(const Json& sale) {
  auto c = member_f64(sale, "confirmations");
  return !(c && *c < 0 && std::floor(*c) == *c);
}

// Steps up to the send: the journal, the sale, the limits, the price, the
// reservation and the payer check. Nothing is sent here.
std::optional<StaffRefundFailure> staff_refund_prepare(StaffRun& run) {
  const StaffRefundRequest& q = run.request;
  run.path = refund_journal_path();
  auto journal = read_refund_journal_file(run.path);
  if (!journal) return staff_failure(journal.message());
  run.journal = std::move(*journal);

  // Looked up before any other check, so a repeated request is answered from the journal and does
  // not add a second reservation. A request cancelled before sending gets its stored details back.
  JournalRequest earlier = find_journal_request(run.journal, q.request_id, q.order_address, q.to, q.krw, q.reason);
  if (earlier.kind == JournalRequest::Kind::cancelled_before_sending)
    return StaffRefundFailure{earlier.message, StaffRefundFailure::NotSent{q.request_id, earlier.stored}};
  if (earlier.kind == JournalRequest::Kind::refused) return staff_failure(earlier.message);

  auto sales = ledger::recent_sales(q.now);
  if (!sales) return staff_failure(sales.message());
  const std::optional<Json> sale_found = (*sales)->sale_of(q.order_address);
  if (!sale_found) return staff_failure(kNoSaleText);
  const Json& sale = *sale_found;

  run.limits = fetch_refund_limits();
  const RefundLimits& limits = run.limits;
  // Both limits must be positive, not only the request: `limits.day` is a divisor further down.
  // The comparisons are inclusive, so a refund of exactly `limits.once` is allowed.
  if (!staff_positive(q.krw) || !staff_positive(limits.once) || q.krw > limits.once || !staff_positive(limits.day) ||
      !lower_hex_text(q.request_id, 32) || q.reason.size() > kStaffReasonMaxBytes || !is_p2pkh_address(q.to))
    return staff_failure(kStaffRequestCheckText);

  const std::string* payment_txid = member_str(sale, "txid");
  if (payment_txid == nullptr || !lower_hex_text(*payment_txid, 64)) return staff_failure(kSaleTxidText);
  const auto sale_amount = member_f64(sale, "amount");
  if (!sale_amount || !staff_positive(*sale_amount)) return staff_failure(kSaleAmountText);
  // The currencies have to agree because the requested amount is compared directly with both the
  // sale's amount and the limits, with no conversion.
  if (!member_text_is(sale, "currency", limits.currency) || !member_text_is(sale, "kind", "sale") ||
      !sale_confirmations_ok(sale))
    return staff_failure(kSaleKindText);

  auto sale_sats = refund_rvn_to_sats(member_f64(sale, "rvn").value_or(0.0));
  if (!sale_sats) return staff_failure(sale_sats.message());

  auto price = prices::rvn_price_in(limits.currency);
  if (!price) return staff_failure(price.message());
  // The rate is the price of one RVN and divides the amount below, so zero, negative or non-finite
  // values must stop here.
  if (!staff_positive(price->rate) || price->currency != limits.currency) return staff_failure(kPriceUnusableText);
  run.rate = price->rate;

  // At a rate of 25, a refund of 5,000 is 200 RVN, or 20,000,000,000 satoshis.
  auto sats = refund_rvn_to_sats(q.krw / run.rate);
  if (!sats) return staff_failure(sats.message());
  run.sats = *sats;
  run.usd = q.krw / limits.day * kDayBudgetUnits;

  // A refund of the same payment that is still open may or may not have paid, so no further one is
  // started beside it.
  for (const Reservation& r : run.journal.reservations)
    if (r.payment_txid == *payment_txid && (r.state == "reserved" || r.state == "dispatching"))
      return staff_failure(kEarlierRefundOpenText);
  // The owner's refunds of the same order: one unsettled holds this one
  // back, and those made count against the sale beside the staff's.
  const OwnerRefunds owner = owner_refunds_of(q.order_address);
  if (owner.unsettled) return staff_failure(kEarlierRefundOpenText);

  const std::int64_t day = refund_day_key(q.now);
  run.used = day_units_used(run.journal, day);
  // The day budget is shared by the staff refunds of all sales; this refund is added before
  // comparing, so it cannot be the one that crosses the limit.
  if (run.used + run.usd > kDayBudgetAdmitted) return staff_failure(kDayLimitText);

  // The owner's refunds enter the satoshi sum only; the sum in currency covers the staff's refunds
  // alone.
  std::uint64_t refunded_sats = owner.sats;
  double refunded_amount = 0;
  for (const Reservation* r : open_refunds_for(run.journal.reservations, *payment_txid)) {
    // Unsigned addition wraps silently, and a wrapped sum would look small and pass the limit
    // below, so the room left is tested first.
    if (refunded_sats > std::numeric_limits<std::uint64_t>::max() - r->sats) return staff_failure(kRefundSumText);
    refunded_sats += r->sats;
    refunded_amount += r->amount;
  }
  // The sale caps its refunds in both satoshis and currency. With 60 of 100 RVN given back, 40
  // more fits and 50 does not. Both caps are needed as the price moves: after a fall, the same
  // amount of currency buys more RVN and the satoshi cap stops it first; after a rise, the
  // currency cap does.
  if (refunded_sats > std::numeric_limits<std::uint64_t>::max() - run.sats ||
      refunded_sats + run.sats > *sale_sats || refunded_amount + q.krw > *sale_amount + kStaffAmountTolerance)
    return staff_failure(kSaleRestText);

  Reservation fresh;
  fresh.request_id = q.request_id;
  fresh.payment_txid = *payment_txid;
  const std::string* sale_address = member_str(sale, "address");
  fresh.order_address = sale_address ? *sale_address : std::string();
  fresh.to = q.to;
  fresh.day = day;
  fresh.usd = run.usd;
  fresh.amount = q.krw;
  fresh.currency = limits.currency;
  fresh.sats = run.sats;
  fresh.state = "reserved";
  fresh.rate = run.rate;
  fresh.reason = q.reason;
  run.journal.reservations.push_back(std::move(fresh));
  run.index = run.journal.reservations.size() - 1;
  // Saved before the node is asked about the payment, so the amount is already held in the journal
  // if the process ends during those calls. A failed save ends the refund before any send.
  if (auto saved = write_refund_journal_file(run.path, run.journal); !saved) return staff_failure(saved.message());

  auto payer = check_sale_payment(sale, q.to);
  // "dispatching" must be on disk before the send starts. If the process dies in between, the open
  // reservation still blocks further staff refunds of this sale, which could otherwise pay twice.
  run.reservation().state = payer ? "dispatching" : "cancelled";
  if (auto saved = write_refund_journal_file(run.path, run.journal); !saved) return staff_failure(saved.message());
  if (!payer) return run.not_sent(payer.error());
  return std::nullopt;
}

// Closes the reservation according to what is known of the send: certainly not sent, unknown, or
// answered with a txid. The lock is still held, so the journal copy in `run` is current when it is
// written back.
StaffRefundOutcome staff_refund_after_send(StaffRun& run, RefundSendOutcome sent) {
  const StaffRefundRequest& q = run.request;
  if (sent.not_sent()) {
    // Nothing left the wallet: the reservation stops counting.
    run.reservation().state = "cancelled";
    if (auto saved = write_refund_journal_file(run.path, run.journal); !saved)
      return {std::nullopt, staff_failure(saved.message())};
    return {std::nullopt, run.not_sent(sent.receipt.error())};
  }
  // The send was asked for and not clearly refused, so the money may be gone. The reservation
  // stays "dispatching" and keeps holding back the sale until a settle closes it.
  if (!sent.receipt) return {std::nullopt, sent_unknown(kSendUnknownText)};
  const RefundReceipt receipt = std::move(*sent.receipt);
  const std::string* txid = &receipt.txid;
  // An answer without a well-formed txid cannot be recorded as complete, so it is treated as an
  // unknown outcome.
  if (!lower_hex_text(*txid, 64)) return {std::nullopt, sent_unknown(kRefundTxidUnknownText)};
  // The coins have left from here on. A failed save or booking therefore reports an unknown
  // outcome, never "not sent", which would invite another try.
  run.reservation().state = "complete";
  run.reservation().txid = *txid;
  if (auto saved = write_refund_journal_file(run.path, run.journal); !saved)
    return {std::nullopt, sent_unknown(kCompleteSaveText)};
  const Amount rvn = Amount::from_sats(static_cast<std::int64_t>(run.sats));
  auto booked = refund_ledger_failure(
      ledger::ledger_append_refund(q.to, *txid, q.krw, run.limits.currency, rvn, run.rate, q.reason, q.now));
  if (!booked) return {std::nullopt, sent_unknown(booked.message())};

  // Turns the unused units back into currency. With a day limit of 200,000, a quarter used before
  // and a quarter by this refund, 100,000 is left. The floor keeps a slight overrun from showing
  // as negative.
  const double left = std::max(0.0, (kDayBudgetUnits - run.used - run.usd) / kDayBudgetUnits * run.limits.day);
  StaffRefundReply out{.result = receipt,
                       .amount = q.krw,
                       .currency = run.limits.currency,
                       .rate = run.rate,
                       .symbol = prices::currency_symbol(run.limits.currency),
                       .rvn = rvn,
                       .left = left,
                       .krw = q.krw,
                       .left_krw = left,
                       .notify_owner = true};
  return {record_json(out), {}};
}

// The open reservation of a staff refund's payout ("staff-<request id>" in
// the lane of its sale's payment) ends as found (`txid`) or given up. Found,
// it is booked and gives back its share of the developer fee, as the
// answered refund does.
Status settle_staff_reservation(const payout::PendingPayout& pending, const std::string* txid) {
  // Payouts whose id lacks the prefix have no reservation here, and success lets their settle go
  // on.
  if (!pending.id.starts_with(kStaffPayoutPrefix)) return {};
  const std::string request_id = pending.id.substr(kStaffPayoutPrefix.size());
  // Held until the function returns, so the read, the change and the write of the journal cannot
  // interleave with a running refund.
  const StaffRefundHold hold = staff_lock().wait_for_turn();
  const fs::path path = refund_journal_path();
  auto journal = read_refund_journal_file(path);
  if (!journal) return std::move(journal).take_error();
  auto r = std::find_if(journal->reservations.begin(), journal->reservations.end(), [&](const Reservation& x) {
    return x.request_id == request_id && x.payment_txid == pending.scope;
  });
  // A missing or already closed reservation counts as settled, which makes a repeated settle
  // harmless.
  if (r == journal->reservations.end() || (r->state != "reserved" && r->state != "dispatching")) return {};
  // No txid means the payout was given up: the reservation is cancelled, and neither the ledger
  // nor the developer fee is touched.
  if (txid == nullptr) {
    r->state = "cancelled";
    return write_refund_journal_file(path, *journal);
  }
  // Booked before the reservation closes: a failed save books nothing twice.
  const std::int64_t now = now_unix();
  // If an earlier run booked the refund but failed to save the journal, the txid is found here,
  // the append is skipped and only the reservation is closed.
  if (!refund_booked(*txid, now))
    if (Status booked = refund_ledger_failure(ledger::ledger_append_refund(
            r->to, *txid, r->amount, r->currency, Amount::from_sats(static_cast<std::int64_t>(r->sats)),
            r->rate.value_or(0.0), r->reason.value_or(std::string()), now));
        !booked)
      return booked;
  r->state = "complete";
  r->txid = *txid;
  if (Status saved = write_refund_journal_file(path, *journal); !saved) return saved;
  // Once the reservation is complete: a settle that runs again finds it so
  // and gives nothing back twice.
  (void)devfee::devfee_accrue_refund(Amount::from_sats(static_cast<std::int64_t>(r->sats)));
  return {};
}

// An unreadable journal gives zero limits along with the error, so nothing appears to be available
// while the amount used is unknown.
StaffRefundLimitsReply limits_reply(const RefundLimits& limits, const Result<RefundJournal>& journal,
                                    std::int64_t now) {
  if (!journal)
    return StaffRefundLimitsUnusable{
        .error = journal.message(), .once = 0, .day = 0, .left = 0, .currency = limits.currency};
  // The journal keeps shares of the budget, so the amount used follows the current limit: half the
  // budget reads as 50,000 under a limit of 100,000, and as 30,000 once the limit is 60,000.
  const double used = day_units_used(*journal, refund_day_key(now)) / kDayBudgetUnits * limits.day;
  const double left = std::max(limits.day - used, 0.0);
  return StaffRefundLimits{.once = limits.once,
                           .day = limits.day,
                           .used = used,
                           .left = left,
                           .currency = limits.currency,
                           .once_krw = limits.once,
                           .day_krw = limits.day,
                           .used_krw = used,
                           .left_krw = left};
}

}  // namespace

// Boost.Describe knows only the members listed here, so a field added to the struct must be added
// to this list as well to become part of the described form.
BOOST_DESCRIBE_STRUCT(StaffRefundReply, (),
                      (result, amount, currency, rate, symbol, rvn, left, krw, left_krw, notify_owner))
const RecordForm<StaffRefundReply>& record_form(Tag<StaffRefundReply>) {
  using R = StaffRefundReply;
  // Built on the first call and shared afterwards; initialization of a function-local static is
  // thread-safe.
  static const RecordForm<R> form = described_form<R>("StaffRefundReply");
  return form;
}

BOOST_DESCRIBE_STRUCT(StaffRefundLimits, (), (once, day, used, left, currency, once_krw, day_krw, used_krw, left_krw))
const RecordForm<StaffRefundLimits>& record_form(Tag<StaffRefundLimits>) {
  using L = StaffRefundLimits;
  static const RecordForm<L> form = described_form<L>("StaffRefundLimits");
  return form;
}

BOOST_DESCRIBE_STRUCT(StaffRefundLimitsUnusable, (), (error, once, day, left, currency))
const RecordForm<StaffRefundLimitsUnusable>& record_form(Tag<StaffRefundLimitsUnusable>) {
  using L = StaffRefundLimitsUnusable;
  static const RecordForm<L> form = described_form<L>("StaffRefundLimitsUnusable");
  return form;
}

BOOST_DESCRIBE_STRUCT(StaffRefundLimitsStopped, (), (error))
const RecordForm<StaffRefundLimitsStopped>& record_form(Tag<StaffRefundLimitsStopped>) {
  static const RecordForm<StaffRefundLimitsStopped> form =
      described_form<StaffRefundLimitsStopped>("StaffRefundLimitsStopped");
  return form;
}

// Replaces the ledger's own error with one fixed text, so callers that pass the message on do not
// show the ledger's details. Success goes through unchanged.
Status refund_ledger_failure(Status booked) {
  if (booked) return booked;
  return fail(std::string(kRefundLedgerFailureText));
}

// The step receives the hold itself, so the lock can stay taken after the step returns, for as
// long as a send is under way.
void with_staff_refund_lock(std::function<void(StaffRefundHold)> step) { staff_lock().when_free(std::move(step)); }

bool staff_refund_lock_free_for_tests() { return staff_lock().is_free(); }

// Keeps the lock from the first check until the send's outcome is in the journal, so two staff
// refunds cannot both count the same remaining budget. `done` gets the outcome on every path,
// including an exception during preparation.
void run_staff_refund(StaffRefundRequest request, wallet::SharedPassphrase passphrase, StaffRefundDone done) {
  with_staff_refund_lock([request = std::move(request), passphrase = std::move(passphrase),
                          done = std::move(done)](StaffRefundHold hold) mutable {
    // Shared so that copies of `finish`, including the one inside the send's callback, refer to
    // the same hold.
    auto held = std::make_shared<StaffRefundHold>(std::move(hold));
    auto finish = [held, done](StaffRefundOutcome outcome) {
      // Released before `done` runs, so a callback that starts another refund or asks for the
      // limits does not wait on this one.
      held->release();
      done(std::move(outcome));
    };
    // Shared because the send may answer on a runtime worker after this step has returned; the
    // callback keeps the run alive until then.
    auto run = std::make_shared<StaffRun>();
    run->request = std::move(request);
    std::optional<StaffRefundFailure> stopped;
    // An exception must not escape: it would skip `finish`, and the caller would get no answer.
    try {
      stopped = staff_refund_prepare(*run);
    } catch (const std::exception& e) {
      log_line("refund", std::string("staff refund stopped: ") + e.what());
      stopped = staff_failure(kBodyStoppedText);
    }
    if (stopped) {
      // The send, which would take over the passphrase, is not reached on this path, so it is
      // wiped here.
      passphrase->wipe();
      finish({std::nullopt, std::move(*stopped)});
      return;
    }
    const Amount rvn = Amount::from_sats(static_cast<std::int64_t>(run->sats));
    // One lane per sale: a lost refund holds back only that sale's.
    send_refund(run->request.to, rvn, run->request.reason, std::string(kStaffPayoutPrefix) + run->request.request_id,
                run->reservation().payment_txid, std::move(passphrase),
                [run, finish](RefundSendOutcome sent) { finish(staff_refund_after_send(*run, std::move(sent))); });
  });
}

// Both endings go through settle_staff_reservation: a found payout passes its txid, one given up
// passes null.
void install_staff_refund_settle_hooks() {
  payout::set_payout_settle_hooks(
      kStaffRefundKind,
      {.found = [](const payout::PendingPayout& p, const std::string& txid) -> Status {
         return settle_staff_reservation(p, &txid);
       },
       .given_up = [](const payout::PendingPayout& p) -> Status { return settle_staff_reservation(p, nullptr); }});
}

// "not_sent" is stated only when the failure carries the request to hand back. Any other failure
// reads "unresolved", so a client does not take it as leave to pay again.
Json staff_refund_failure_body(const StaffRefundFailure& failure) {
  Json out = Json::object();
  out["error"] = failure.message;
  if (!failure.not_sent) {
    out["refund_outcome"] = "unresolved";
    return out;
  }
  out["refund_outcome"] = "not_sent";
  out["request_id"] = failure.not_sent->request_id;
  out["request"] = refund_intent_to_json(failure.not_sent->request);
  if (failure.unconfirmed_payout) out["unconfirmed_payout"] = true;
  return out;
}

// `done` receives one of three replies: the limits, the zero limits with the journal's error, or a
// stopped message after an exception.
void staff_refund_limits(std::int64_t now, std::function<void(StaffRefundLimitsReply)> done) {
  // The rate is asked before the lock: a refund waits on the journal's
  // read, never on an exchange-rate service that does not answer.
  std::optional<RefundLimits> limits;
  // A failure here answers at once, before the lock has been asked for.
  try {
    limits = fetch_refund_limits();
  } catch (const std::exception& e) {
    log_line("refund", std::string("limits stopped: ") + e.what());
    return done(StaffRefundLimitsStopped{std::string(kBodyStoppedText)});
  }
  with_staff_refund_lock([now, limits = std::move(*limits), done = std::move(done)](StaffRefundHold hold) {
    StaffRefundLimitsReply reply;
    // Caught inside the step so that the release and the answer below still happen when reading
    // the journal throws.
    try {
      reply = limits_reply(limits, read_refund_journal_file(refund_journal_path()), now);
    } catch (const std::exception& e) {
      log_line("refund", std::string("limits stopped: ") + e.what());
      reply = StaffRefundLimitsStopped{std::string(kBodyStoppedText)};
    }
    hold.release();
    done(std::move(reply));
  });
}

}  // namespace qs::refunds
