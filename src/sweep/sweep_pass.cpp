#include "sweep/sweep_pass.h"

#include <atomic>
#include <memory>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "sales/auto_passphrase.h"
#include "sweep/sweep_settings.h"
#include "wallet/address_checks.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sweep {

namespace {

constexpr std::int64_t kSweepUnlockSeconds = 30;

// Passes never overlap: the second comer answers at once.
std::atomic<bool>& pass_running() {
  static std::atomic<bool> running{false};
  return running;
}

struct PassClaim {
  bool held = false;
  PassClaim() {
    bool expected = false;
    held = pass_running().compare_exchange_strong(expected, true);
  }
  PassClaim(const PassClaim&) = delete;
  PassClaim& operator=(const PassClaim&) = delete;
  ~PassClaim() { release(); }
  void release() {
    if (held) pass_running().store(false);
    held = false;
  }
};

// A settings number as whole satoshi by the rule; anything else is 0.
Amount amount_or_zero(const Json& s, const char* key, AmountRounding rounding) {
  if (!s.is_object()) return Amount();
  const auto it = s.find(key);
  if (it == s.end() || !it->is_number()) return Amount();
  return amount_from_rvn(it->get<double>(), rounding).value_or(Amount());
}

// The reserve rounded up to whole satoshi, so that what is moved (the
// balance less the reserve) is cut down, never rounded up.
Amount reserve_of(const Json& s) {
  const auto it = s.is_object() ? s.find("keep") : s.end();
  if (it == s.end() || !it->is_number()) return Amount();
  const double keep = it->get<double>();
  const Amount cut = amount_from_rvn(keep, AmountRounding::TowardZero).value_or(Amount());
  const bool whole = amount_from_rvn(keep, AmountRounding::Exact).has_value();
  return cut.is_positive() && !whole ? cut + Amount::from_sats(1) : cut;
}

SweepOutcome not_swept(std::string_view why) { return SweepOutcome{.swept = false, .why = std::string(why)}; }

struct SweepTarget {
  std::string to;
  Amount above;
  Amount keep;
};

// Balance through relock, inside the session.
Result<SweepOutcome> sweep_move(const wallet::WalletSession& session, const SweepTarget& t,
                                wallet::Passphrase& passphrase) {
  auto balance_reply = node_rpc("getbalance", Json::array());
  const Amount balance = balance_reply && balance_reply->is_number()
                             ? amount_from_rvn(balance_reply->get<double>(), AmountRounding::TowardZero)
                                   .value_or(Amount())
                             : Amount();
  if (t.above > balance) {
    passphrase.wipe();
    SweepOutcome o = not_swept(kBelowWhy);
    o.balance = balance;
    o.above = t.above;
    return o;
  }
  const Amount amount = balance - t.keep;
  if (!amount.is_positive()) {
    passphrase.wipe();
    return not_swept(kNothingBeyondWhy);
  }
  wallet::UnlockRules rules{.seconds = kSweepUnlockSeconds, .locked_text = kLockedSay,
                            .incorrect_is_wrong_passphrase = false};
  // Journalled as every payment out: a lost answer holds the next sweep
  // back until it is settled, so the takings are never moved twice.
  // The payout id is the wallet's comment on the payment, by which a lost
  // answer is settled; the sweep's own words stand as its "to".
  const std::string id = payout::fresh_payout_id("sweep");
  const payout::PayoutCall call{.folder = payout::payout_folder(),
                                .kind = std::string(kSweepKind),
                                .id = id,
                                .body = json_write(Json::array({"rvn", t.to, amount_json(amount), kSweepComment})),
                                .method = "sendtoaddress",
                                .params = Json::array({t.to, amount_json(amount), id, kSweepComment, false}),
                                .txid_of = [](const Json& reply) -> Result<std::string> {
                                  if (!reply.is_string()) return fail(std::string(kSweepNoTxidText));
                                  return reply.get<std::string>();
                                },
                                .record = payout::PayoutRecord::Finish};
  auto sent =
      wallet::with_unlocked_wallet(session, passphrase, rules, [&](const wallet::WalletSession&) -> Result<Json> {
        auto txid = payout::payout_once(call);
        if (!txid) return std::move(txid).take_error();
        return Json(std::move(*txid));
      });
  if (!sent) {
    // Locked and no passphrase: an answer, not a failure.
    if (sent.error_kind() == ErrorKind::Locked) {
      SweepOutcome o = not_swept("locked");
      o.say = std::string(kLockedSay);
      o.would_move = amount;
      return o;
    }
    return std::move(sent).take_error();
  }
  const std::string txid = sent->get<std::string>();
  return SweepOutcome{.swept = true, .amount = amount, .to = t.to, .txid = txid, .kept = t.keep};
}

}  // namespace

const RecordForm<SweepOutcome>& record_form(Tag<SweepOutcome>) {
  using S = SweepOutcome;
  static const RecordForm<S> form{"SweepOutcome",
                                  {{"swept", &S::swept},
                                   {"why", &S::why, omit_absent},
                                   {"balance", &S::balance, omit_absent},
                                   {"above", &S::above, omit_absent},
                                   {"say", &S::say, omit_absent},
                                   {"would_move", &S::would_move, omit_absent},
                                   {"amount", &S::amount, omit_absent},
                                   {"to", &S::to, omit_absent},
                                   {"txid", &S::txid, omit_absent},
                                   {"kept", &S::kept, omit_absent}}};
  return form;
}

Result<Json> sweep_configure(const std::string& to, Amount above, Amount keep, bool enabled) {
  if (enabled) {
    auto checked = wallet::address_is_mine(to);
    if (!checked) return std::move(checked).take_error();
    if (!checked->valid) return fail(std::string(kBadTargetText));
    if (checked->is_mine) return fail(std::string(kOwnTargetText));
    if (keep >= above) return fail(std::string(kThresholdText));
    if (keep < Amount::from_sats(Amount::kPerRvn)) return fail(std::string(kReserveText));
  }
  return update_sweep_config([&](Json& s) {
    if (!s.is_object()) s = Json::object();
    if (enabled) {
      s["to"] = to;
      s["above"] = amount_json(above);
      s["keep"] = amount_json(keep);
    }
    s["enabled"] = enabled;
  });
}

void sweep_once(wallet::SharedPassphrase passphrase, wallet::Done done) {
  auto claim = std::make_shared<PassClaim>();
  // An early answer ends the pass before it is given, so a pass asked for
  // right after it is never turned away as overlapping.
  auto answer_now = [&](std::string_view why) {
    passphrase->wipe();
    claim->release();
    done(record_json(not_swept(why)));
  };
  if (!claim->held) {
    answer_now(kRunningWhy);
    return;
  }
  if (!passphrase->given()) {
    // The copy held for automatic delivery is wiped with the Passphrase.
    if (auto automatic = sales::auto_passphrase()) passphrase = wallet::share_passphrase(std::move(*automatic));
  }
  const std::int64_t now = std::max<std::int64_t>(now_unix(), 0);
  if (sweep_hold_until() > now) {
    answer_now(kHeldWhy);
    return;
  }
  const Json s = load_sweep_config();
  const auto enabled = s.is_object() ? s.find("enabled") : s.end();
  if (!s.is_object() || enabled == s.end() || *enabled != true) {
    answer_now(kOffWhy);
    return;
  }
  SweepTarget target;
  if (const auto to = s.find("to"); to != s.end() && to->is_string()) target.to = to->get<std::string>();
  target.above = amount_or_zero(s, "above", AmountRounding::HalfAwayFromZero);
  target.keep = reserve_of(s);
  if (target.to.empty() || !target.above.is_positive()) {
    answer_now(kIncompleteWhy);
    return;
  }
  wallet::with_wallet_session([claim, passphrase, target = std::move(target),
                               done = std::move(done)](wallet::WalletSession session) {
    Result<Json> outcome = wallet::flow_detail::guarded("sweep_run", [&]() -> Result<Json> {
      auto moved = sweep_move(session, target, *passphrase);
      if (!moved) return std::move(moved).take_error();
      return record_json(*moved);
    });
    passphrase->wipe();
    session.release();
    claim->release();
    done(std::move(outcome));
  });
}

}  // namespace qs::sweep
