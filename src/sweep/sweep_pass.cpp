#include "sweep/sweep_pass.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "base/clock.h"
#include "base/json.h"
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

double number_or_zero(const Json& s, const char* key) {
  if (!s.is_object()) return 0;
  const auto it = s.find(key);
  return it != s.end() && it->is_number() ? it->get<double>() : 0;
}

Json not_swept(std::string_view why) {
  Json o = Json::object();
  o["swept"] = false;
  o["why"] = std::string(why);
  return o;
}

struct SweepTarget {
  std::string to;
  double above = 0;
  double keep = 0;
};

// Balance through relock, inside the session.
Result<Json> sweep_move(const wallet::WalletSession& session, const SweepTarget& t, wallet::Passphrase& passphrase) {
  auto balance_reply = node_rpc("getbalance", Json::array());
  const double balance = balance_reply && balance_reply->is_number() ? balance_reply->get<double>() : 0;
  if (t.above > balance) {
    passphrase.wipe();
    Json o = not_swept(kBelowWhy);
    o["balance"] = balance;
    o["above"] = t.above;
    return o;
  }
  const double amount = std::floor((balance - t.keep) * 100000000.0) / 100000000.0;
  if (!(amount > 0)) {
    passphrase.wipe();
    return not_swept(kNothingBeyondWhy);
  }
  wallet::UnlockRules rules{.seconds = kSweepUnlockSeconds, .locked_text = kLockedSay,
                            .incorrect_is_wrong_passphrase = false};
  auto sent = wallet::with_unlocked_wallet(session, passphrase, rules, [&](const wallet::WalletSession&) {
    return node_rpc("sendtoaddress", Json::array({t.to, amount, kSweepComment, "", false}));
  });
  if (!sent) {
    // Locked and no passphrase: an answer, not a failure.
    if (sent.error_kind() == ErrorKind::Locked) {
      Json o = not_swept("locked");
      o["say"] = std::string(kLockedSay);
      o["would_move"] = amount;
      return o;
    }
    return sent;
  }
  const std::string txid = sent->is_string() ? sent->get<std::string>() : std::string();
  payout::note_own_spend_txid(txid);
  Json o = Json::object();
  o["swept"] = true;
  o["amount"] = amount;
  o["to"] = t.to;
  o["txid"] = txid;
  o["kept"] = t.keep;
  return o;
}

}  // namespace

Result<Json> sweep_configure(const std::string& to, double above, double keep, bool enabled) {
  if (enabled) {
    auto checked = wallet::validate_address_is_mine(to);
    if (!checked) return checked;
    if ((*checked)["valid"] != true) return fail(std::string(kBadTargetText));
    if ((*checked)["is_mine"] == true) return fail(std::string(kOwnTargetText));
    if (keep >= above) return fail(std::string(kThresholdText));
    if (keep < 1) return fail(std::string(kReserveText));
  }
  return update_sweep_config([&](Json& s) {
    if (!s.is_object()) s = Json::object();
    if (enabled) {
      s["to"] = to;
      s["above"] = above;
      s["keep"] = keep;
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
    done(not_swept(why));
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
  target.above = number_or_zero(s, "above");
  target.keep = number_or_zero(s, "keep");
  if (target.to.empty() || target.above <= 0) {
    answer_now(kIncompleteWhy);
    return;
  }
  wallet::with_wallet_session([claim, passphrase, target = std::move(target),
                               done = std::move(done)](wallet::WalletSession session) {
    Result<Json> outcome =
        wallet::flow_detail::guarded("sweep_run", [&] { return sweep_move(session, target, *passphrase); });
    passphrase->wipe();
    session.release();
    claim->release();
    done(std::move(outcome));
  });
}

}  // namespace qs::sweep
