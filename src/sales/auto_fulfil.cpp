#include "sales/auto_fulfil.h"

#include <memory>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "devfee/devfee_accrual.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "runtime/turn_lock.h"
#include "sales/auto_passphrase.h"
#include "sales/confirmation_policy.h"
#include "sales/delivery_usage.h"
#include "sales/fills.h"
#include "sales/sale_send.h"
#include "sending/payout_sends.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sales {

BOOST_DESCRIBE_STRUCT(SentEntry, (), (address, asset, qty, to, paid, txid))
const RecordForm<SentEntry>& record_form(Tag<SentEntry>) {
  static const RecordForm<SentEntry> form = described_form<SentEntry>("SentEntry");
  return form;
}

const RecordForm<SkippedPayment>& record_form(Tag<SkippedPayment>) {
  using S = SkippedPayment;
  static const RecordForm<S> form{"SkippedPayment",
                                  {{"address", &S::address},
                                   {"asset", &S::asset},
                                   {"why", &S::why},
                                   {"paid", &S::paid, omit_absent},
                                   {"want", &S::want, omit_absent},
                                   {"sent_today", &S::sent_today, omit_absent},
                                   {"cap", &S::cap, omit_absent},
                                   {"confirmations", &S::confirmations, omit_absent},
                                   {"need", &S::need, omit_absent},
                                   {"unconfirmed_payout", &S::unconfirmed_payout, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(SkippedLarge, (), (address, asset, paid, why, confirmations, need))
const RecordForm<SkippedLarge>& record_form(Tag<SkippedLarge>) {
  using S = SkippedLarge;
  static const RecordForm<S> form = described_form<S>("SkippedLarge");
  return form;
}

const RecordForm<AutoFulfilAnswer>& record_form(Tag<AutoFulfilAnswer>) {
  using A = AutoFulfilAnswer;
  static const RecordForm<A> form{
      "AutoFulfilAnswer", {{"sent", &A::sent}, {"skipped", &A::skipped}, {"error", &A::error, omit_absent}}};
  return form;
}

namespace {

// Two passes never overlap: each would queue the other's payments before
// either claimed them.
TurnLock& pass_lock() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<TurnLock> lock;
  return *lock;
}

struct Payment {
  std::string address;
  std::int64_t confirmations = 0;
  Amount amount;
  std::string txid;
};

Payment payment_of(const Json& e) {
  Payment p;
  if (auto a = e.find("address"); a != e.end() && a->is_string()) p.address = a->get<std::string>();
  p.confirmations = confirmations_of(e);
  if (auto m = e.find("amount"); m != e.end() && m->is_number()) p.amount = amount_from_json(*m).value_or(Amount());
  if (auto t = e.find("txid"); t != e.end() && t->is_string()) p.txid = t->get<std::string>();
  return p;
}

// An offer's numbers counted in whole units; the transfer still sends the
// offer's own quantity.
struct Counted {
  Amount qty, cap, price;
};
Counted counted(const AutoOffer& o) {
  return {units_of(o.qty.as_given), units_of(o.daily_cap), units_of(o.rvn.as_given)};
}

// A payment this much short of the price still buys the offer.
constexpr Amount kPriceSlack = Amount::from_sats(100'000);  // 0.001 RVN

struct Pending {
  Payment payment;
  AutoOffer offer;
};

SkippedPayment skipped_row(const Payment& p, const AutoOffer& o) { return {.address = p.address, .asset = o.asset}; }

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The first offer of the payment's address, in the order given.
const AutoOffer* offer_of(const std::vector<AutoOffer>& offers, std::string_view address) {
  for (const AutoOffer& o : offers)
    if (o.address == address) return &o;
  return nullptr;
}

struct Scan {
  std::vector<Pending> pending;
  std::vector<SkippedRow> skipped;
};

Scan scan(const Json& entries, const std::vector<AutoOffer>& offers, std::uint32_t min_conf) {
  Scan out;
  if (!entries.is_array()) return out;
  for (const Json& e : entries) {
    if (!e.is_object()) continue;
    const auto category = e.find("category");
    if (category == e.end() || *category != "receive" || e.contains("asset_name")) continue;
    const Payment p = payment_of(e);
    const AutoOffer* o = offer_of(offers, p.address);
    if (!o) continue;
    SkippedPayment row = skipped_row(p, *o);
    if (!o->asset.empty() && o->asset.back() == '!') {
      row.why = kOwnerTokenWhy;
      out.skipped.push_back(std::move(row));
      continue;
    }
    if (is_filled(p.address)) {
      // Claimed by a delivery whose outcome is unknown: the pass says it waits.
      if (auto waiting = payout::payout_pending(payout::payout_folder(), kDeliveryKind, p.address);
          waiting && *waiting) {
        row.why = payout::pending_payout_text(**waiting);
        row.unconfirmed_payout = true;
        out.skipped.push_back(std::move(row));
      }
      continue;
    }
    const OfferNeed need = offer_confirmations(o->krw, min_conf);
    const Counted c = counted(*o);
    if (!need.automatic) {
      out.skipped.push_back(SkippedLarge{p.address, o->asset, p.amount, std::string(kLargeAmountWhy), p.confirmations, need.need});
      continue;
    } else if (p.confirmations < need.need) {
      row.why = kWaitingWhy;
      row.confirmations = p.confirmations;
      row.need = need.need;
    } else if (blank(o->deliver_to)) {
      row.why = kNoDeliveryAddressWhy;
      row.paid = p.amount;
    } else if (c.price.is_positive() && c.price > p.amount + kPriceSlack) {
      row.why = kTooSmallWhy;
      row.paid = p.amount;
      row.want = c.price;
    } else if (const Amount today = delivery_usage_today(o->asset); today + c.qty > c.cap) {
      row.why = kCapReachedWhy;
      row.paid = p.amount;
      row.sent_today = today;
      row.cap = c.cap;
    } else {
      out.pending.push_back({p, *o});
      continue;
    }
    out.skipped.push_back(std::move(row));
  }
  return out;
}

// A failed delivery whose request certainly did nothing: the journal keeps
// no marker of it (refused by the node, never sent, or held back by an
// earlier one of the address), or the node could not be asked. A lost
// answer may hide a transfer that went out.
bool nothing_sent(const Error& failed, const payout::PayoutCall& call) {
  if (failed.kind == ErrorKind::Upstream || failed.kind == ErrorKind::NodeUnreachable ||
      failed.kind == ErrorKind::Busy || failed.kind == ErrorKind::NodeRefused)
    return true;
  auto pending = payout::payout_pending(call.folder, call.kind, call.scope);
  return pending && !(*pending && (*pending)->id == call.id);
}

void undo_claim(const std::string& address) {
  if (auto undone = unmark_filled(address); !undone)
    log_line("auto_fulfil", "the claim of a payment that was not delivered stays — " + undone.message());
}

// 1 % of the price, halves away from zero.
Amount fee_of(Amount price) {
  if (!price.is_positive()) return Amount();
  return price.times(0.01).value_or(Amount());
}

// What a delivery paid by `txid` owes the developer, counted by the order
// fee run: none for an offer without a price.
std::optional<devfee::PaidOrderFee> delivery_fee(const std::string& address, const std::string& txid, Amount paid,
                                                 Amount price) {
  const Amount fee = fee_of(price);
  if (!fee.is_positive()) return std::nullopt;
  return devfee::PaidOrderFee{.order_id = address, .txid = txid, .fee = fee, .paid = paid, .order_amount = price};
}

// The fee of a delivery its journal body names: none for a body written
// without the payment (an earlier program's).
std::optional<devfee::PaidOrderFee> body_delivery_fee(const payout::PendingPayout& pending) {
  auto body = json_parse(pending.body);
  if (!body || !body->is_array() || body->size() != 5 || !(*body)[4].is_object() || pending.scope.empty())
    return std::nullopt;
  const Json& f = (*body)[4];
  const auto payment = f.find("payment");
  const auto paid = f.find("paid");
  const auto price = f.find("price");
  if (payment == f.end() || !payment->is_string() || paid == f.end() || price == f.end()) return std::nullopt;
  const std::optional<Amount> paid_amount = amount_from_json(*paid);
  const std::optional<Amount> price_amount = amount_from_json(*price);
  if (!paid_amount || !price_amount) return std::nullopt;
  return delivery_fee(pending.scope, payment->get<std::string>(), *paid_amount, *price_amount);
}

// A delivery taken as never sent gives its day's quantity back, when it was
// counted today (the day table starts empty each day).
Status give_back_lost_usage(const payout::PendingPayout& pending) {
  if (pending.amount && utc_day_start(pending.since) == utc_day_start(now_unix()))
    give_back_delivery_usage(pending.asset, *pending.amount);
  return {};
}

// An earlier delivery a pass finds: its fee is counted with the pass's
// others, not by the kind's own hook.
Status fee_counted_by_pass(const payout::PendingPayout&, const std::string&) { return {}; }

// One delivery, claimed first; a failure is a skipped row.
void deliver(const Pending& d, AutoFulfilAnswer& answer, std::vector<devfee::PaidOrderFee>& fees) {
  const Payment& p = d.payment;
  const AutoOffer& o = d.offer;
  const Counted c = counted(o);
  SkippedPayment row = skipped_row(p, o);
  auto claimed = mark_filled(p.address);
  if (!claimed) {
    row.why = claimed.message();
    answer.skipped.push_back(std::move(row));
    return;
  }
  // Claimed meanwhile by another process or the till: served already.
  if (!*claimed) return;
  const UsageTake take = take_delivery_usage(o.asset, c.qty, c.cap);
  if (!take.taken) {
    undo_claim(p.address);
    row.why = kCapReachedWhy;
    row.paid = p.amount;
    row.sent_today = take.sent_today;
    row.cap = c.cap;
    answer.skipped.push_back(std::move(row));
    return;
  }
  const auto skipped = [&](const Error& why) {
    row.why = why.message;
    if (why.kind == ErrorKind::PayoutUnconfirmed) row.unconfirmed_payout = true;
    answer.skipped.push_back(std::move(row));
  };
  const auto not_delivered = [&](const Error& why) {
    undo_claim(p.address);
    give_back_delivery_usage(o.asset, c.qty);
    skipped(why);
  };
  // The node's own refusal, where its transfer stands: nothing went out.
  if (!o.qty.refused.empty()) return not_delivered(sending::amount_refusal("transfer", o.qty));
  // On the payout journal, one lane per paid address: a lost answer holds
  // back only this payment's delivery, and the pass goes on with the others.
  auto body = delivery_payout_body(o.asset, o.qty.amount, o.deliver_to, p.txid, p.amount, c.price);
  if (!body) return not_delivered(body.error());
  const payout::PayoutCall call{
      .folder = payout::payout_folder(),
      .kind = std::string(kDeliveryKind),
      .id = "auto-" + p.address,
      .body = std::move(*body),
      .scope = p.address,
      .method = "transfer",
      .params = Json::array({o.asset, amount_json(o.qty.amount), o.deliver_to, "", 0, "", ""}),
      .txid_of = [](const Json& r) -> Result<std::string> {
        std::string txid = sending::transfer_txid_of(r);
        if (txid.empty()) return sent_unknown_error(sending::kNoTransferTxidText);
        return txid;
      },
      .record = payout::PayoutRecord::Finish};
  // An earlier delivery of the address whose answer was lost: found, it is
  // this one; still unknown, it holds this one back.
  // The claim this pass just made stays its own.
  auto earlier = payout::payout_settle_pending(
      call.folder, call.kind, {.found = fee_counted_by_pass, .given_up = give_back_lost_usage}, call.scope);
  if (!earlier) return not_delivered(earlier.error());
  std::string txid;
  if (earlier->outcome == payout::PayoutSettled::Outcome::waiting)
    return not_delivered(payout::unconfirmed_payout_error(*earlier->pending));
  if (earlier->outcome == payout::PayoutSettled::Outcome::paid) {
    txid = earlier->txid;
  } else {
    auto sent = payout::payout_once(call);
    if (!sent) {
      if (nothing_sent(sent.error(), call)) return not_delivered(sent.error());
      return skipped(sent.error());
    }
    txid = std::move(*sent);
  }
  payout::note_own_spend_txid(txid);
  if (auto fee = delivery_fee(p.address, p.txid, p.amount, c.price)) fees.push_back(std::move(*fee));
  answer.sent.push_back({p.address, o.asset, c.qty, o.deliver_to, p.amount, txid});
}

// A delivery found outside a pass owes its fee as the answered one does.
// The order fee run asks the node and a price, as the sale's found hook
// does; a settle blocks on the node anyway.
Status delivery_found(const payout::PendingPayout& pending, const std::string&) {
  if (auto fee = body_delivery_fee(pending)) devfee::order_devfee_run({std::move(*fee)}, usd_price_for_fees);
  return {};
}

// A delivery given up outside a pass gives its payment's claim back too, as a
// delivery that certainly sent nothing does; one found stands as claimed
// and counted.
Status delivery_given_up(const payout::PendingPayout& pending) {
  if (pending.scope.empty()) return {};
  if (Status undone = unmark_filled(pending.scope); !undone) return undone;
  return give_back_lost_usage(pending);
}

struct PassInput {
  std::vector<AutoOffer> offers;
  std::uint32_t min_conf = 0;
  wallet::SharedPassphrase passphrase;
  wallet::Done done;
  std::shared_ptr<TurnHold> hold;
};

// The wallet part of the pass, holding the wallet session.
void deliver_all(std::shared_ptr<PassInput> in, Scan found) {
  wallet::with_wallet_session([in, found = std::move(found)](wallet::WalletSession session) mutable {
    AutoFulfilAnswer answer;
    std::vector<devfee::PaidOrderFee> fees;
    const wallet::UnlockRules rules{.seconds = kAutoUnlockSeconds,
                                    .locked_text = kAutoLockedText,
                                    .incorrect_is_wrong_passphrase = false};
    Result<Json> outcome = wallet::flow_detail::guarded("auto_fulfil", [&]() -> Result<Json> {
      return wallet::with_unlocked_wallet(session, *in->passphrase, rules, [&](const wallet::WalletSession&) {
        for (const Pending& d : found.pending) deliver(d, answer, fees);
        return Result<Json>(Json());
      });
    });
    in->passphrase->wipe();
    session.release();
    in->hold->release();
    devfee::start_order_devfee_task(std::move(fees), usd_price_for_fees);
    // The scan's rows come first, then those of the deliveries.
    answer.skipped.insert(answer.skipped.begin(), found.skipped.begin(), found.skipped.end());
    if (!outcome && outcome.error_kind() == ErrorKind::Locked) {
      answer.error = std::string(kAutoLockedText);
    } else if (!outcome) {
      in->done(std::move(outcome).take_error());
      return;
    }
    in->done(record_json(answer));
  });
}

}  // namespace

void install_delivery_settle_hooks() {
  payout::set_payout_settle_hooks(kDeliveryKind, {.found = delivery_found, .given_up = delivery_given_up});
}

Result<std::string> delivery_payout_body(const std::string& asset, Amount qty, const std::string& to,
                                         const std::string& payment_txid, Amount paid, Amount price) {
  Json fee = Json::object();
  fee["payment"] = payment_txid;
  fee["paid"] = amount_json(paid);
  fee["price"] = amount_json(price);
  try {
    return json_write(Json::array({"asset", asset, amount_json(qty), to, std::move(fee)}));
  } catch (const std::exception&) {
    // A body the writer refuses: the delivery never starts.
    return fail(std::string(sending::kBodyWriteText));
  }
}

void auto_fulfil(std::vector<AutoOffer> offers, std::uint32_t min_conf, wallet::SharedPassphrase passphrase,
                 wallet::Done done) {
  auto in = std::make_shared<PassInput>(
      PassInput{std::move(offers), min_conf, std::move(passphrase), std::move(done), nullptr});
  pass_lock().when_free([in](TurnHold hold) {
    in->hold = std::make_shared<TurnHold>(std::move(hold));
    auto answer_now = [&](Result<Json> outcome) {
      in->passphrase->wipe();
      in->hold->release();
      in->done(std::move(outcome));
    };
    std::optional<Scan> found;
    Result<Json> early = wallet::flow_detail::guarded("auto_fulfil", [&]() -> Result<Json> {
      Result<Json> listed = node_rpc("listtransactions", Json::array({"*", kAutoScanCount, 0, true}));
      if (!listed) return listed;
      Scan s = scan(*listed, in->offers, in->min_conf);
      // Nothing due: no wallet call at all.
      if (s.pending.empty()) return record_json(AutoFulfilAnswer{.skipped = std::move(s.skipped)});
      found = std::move(s);
      return Json();
    });
    if (!found) return answer_now(std::move(early));
    if (!in->passphrase->given()) {
      // The remembered copy is wiped with the Passphrase.
      if (auto remembered = auto_passphrase()) in->passphrase = wallet::share_passphrase(std::move(*remembered));
    }
    deliver_all(in, std::move(*found));
  });
}

}  // namespace qs::sales
