#include "devfee/devfee_payment.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/amounts.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "devfee/devfee_address.h"
#include "devfee/devfee_ledger.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "runtime/runtime.h"

namespace qs::devfee {

namespace {

// A spend step reached without the session: a fault of the caller.
constexpr std::string_view kNoWalletSessionText = "지갑 세션 없이 개발비를 보낼 수 없습니다";

std::atomic<bool>& paying_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Holds the one-payment-at-a-time flag; every way out lowers it.
class PayingClaim {
 public:
  static std::optional<PayingClaim> take() {
    bool expected = false;
    if (!paying_flag().compare_exchange_strong(expected, true)) return std::nullopt;
    return PayingClaim();
  }
  PayingClaim(PayingClaim&& o) noexcept : held_(o.held_) { o.held_ = false; }
  PayingClaim& operator=(PayingClaim&&) = delete;
  ~PayingClaim() { release(); }
  void release() noexcept {
    if (held_) paying_flag().store(false);
    held_ = false;
  }

 private:
  PayingClaim() = default;
  bool held_ = true;
};

std::string fresh_payout_id() {
  std::vector<std::uint8_t> bytes(16);
  random_fill(bytes);
  return hex_encode(bytes);
}

Result<Json> strict_ledger_object() {
  auto ledger = devfee_ledger_load_strict();
  if (ledger && !ledger->is_object()) return fail(std::string(kLedgerDamagedText));
  return ledger;
}

// Moves the paid amount from owed to sent_total; accruals that landed while
// the node paid stay owed. Answers the new owed.
Result<Amount> record_payment(Amount amount, const std::string& txid) {
  auto ledger = strict_ledger_object();
  if (!ledger) return std::move(ledger).take_error();
  Json& l = *ledger;
  const Amount left = std::max(ledger_amount(l, "owed") - amount, Amount());
  l["owed"] = amount_json(left);
  l["sent_total"] = amount_json(ledger_amount(l, "sent_total") + amount);
  if (auto h = l.find("history"); h != l.end() && h->is_array()) {
    Json entry = Json::object();
    entry["sent"] = amount_json(amount);
    entry["txid"] = txid;
    entry["at"] = std::max<std::int64_t>(now_unix(), 0);
    h->push_back(std::move(entry));
  }
  if (auto saved = devfee_ledger_save(l); !saved) return std::move(saved).take_error();
  return left;
}

Json payment_answer(const std::string& txid, Amount sent, Amount left) {
  return record_json(FeePaid{txid, sent, left});
}

// The amount a payment's marker names; the journal still counts in RVN.
Amount pending_amount(const payout::PendingPayout& p) {
  return p.amount.value_or(Amount());
}

// A payment whose answer was lost and that the node's wallet shows: booked
// as paid now, answered as if just made. None when there was none to find.
// Books a payment found in the wallet; what is still owed after it.
Result<Amount> book_found_payment(const payout::PendingPayout& p, const std::string& txid) {
  std::lock_guard lock(devfee_ledger_lock());
  return record_payment(pending_amount(p), txid);
}

std::optional<Result<Json>> settle_lost_payment() {
  std::optional<Amount> left;
  auto settled = payout::payout_settle_pending(
      payout::payout_folder(), payout::kDevfeeKind,
      {.found = [&left](const payout::PendingPayout& p, const std::string& txid) -> Status {
        auto booked = book_found_payment(p, txid);
        if (!booked) return std::move(booked).take_error();
        left = *booked;
        return {};
      }});
  if (!settled || settled->outcome != payout::PayoutSettled::Outcome::paid) return std::nullopt;
  if (!left) left = ledger_amount(devfee_ledger_load(), "owed");
  return payment_answer(settled->txid, pending_amount(*settled->pending), *left);
}

Result<Json> pay_claimed(const wallet::WalletSession& session) {
  if (!session.held()) return fail(std::string(kNoWalletSessionText));
  // An earlier payment whose answer was lost is settled first; one still
  // unknown leaves its marker, and the journal refuses below naming it.
  if (auto earlier = settle_lost_payment()) return std::move(*earlier);
  // A build without the address never pays, whatever the ledger holds.
  const std::string address(trim_unicode_ws(devfee_address()));
  if (!fee_address_looks_valid(address)) return fail(std::string(kNoAddressText));
  auto ledger = strict_ledger_object();
  if (!ledger) return std::move(ledger).take_error();
  const Amount amount = ledger_amount(*ledger, "owed");
  if (amount < kMinDevfeePayment || amount > kMaxDevfeePayment) return fail(std::string(kNotEnoughYetText));

  std::string body;
  try {
    Json b = Json::object();
    b["owed"] = amount_json(amount);
    b["address"] = address;
    body = json_write(b);
  } catch (const std::exception&) {
    return fail(std::string(kPaymentRecordText));
  }
  // The ledger holds the payment before its marker goes, and its lock is
  // held until then, so that a settle of the same payment cannot book it
  // again. A refusal of the node frees the kind; anything else may have
  // paid, and the marker stays for a person to settle.
  std::unique_lock<std::mutex> ledger_held(devfee_ledger_lock(), std::defer_lock);
  std::optional<Amount> left;
  // The payout id is the wallet's comment on the payment, by which a lost
  // answer is settled; the fee's own words stand as its "to".
  const std::string id = fresh_payout_id();
  const payout::PayoutCall call{.folder = payout::payout_folder(),
                                .kind = std::string(payout::kDevfeeKind),
                                .id = id,
                                .body = std::move(body),
                                .method = "sendtoaddress",
                                .params = Json::array({address, amount_json(amount), id, kDevfeeComment, false}),
                                .txid_of = [](const Json& reply) -> Result<std::string> {
                                  if (!reply.is_string() || reply.get_ref<const std::string&>().empty())
                                    return fail(std::string(kNotSentText));
                                  return reply.get<std::string>();
                                },
                                .record = payout::PayoutRecord::Finish,
                                .before_record = [&](const std::string& txid) -> Status {
                                  ledger_held.lock();
                                  auto booked = record_payment(amount, txid);
                                  if (!booked) return std::move(booked).take_error();
                                  left = *booked;
                                  return {};
                                }};
  bool again = false;
  auto txid = payout::payout_once(call, &again);
  if (!txid) return std::move(txid).take_error();
  if (again) return fail(std::string(kAlreadySettledText));
  return payment_answer(*txid, amount, left.value_or(Amount()));
}

}  // namespace

BOOST_DESCRIBE_STRUCT(FeePaid, (), (txid, sent, left))
const RecordForm<FeePaid>& record_form(Tag<FeePaid>) {
  static const RecordForm<FeePaid> form = described_form<FeePaid>("FeePaid");
  return form;
}

Result<Json> devfee_pay(const wallet::WalletSession& session) {
  auto claim = PayingClaim::take();
  if (!claim) return fail(std::string(kAlreadyPayingText));
  return pay_claimed(session);
}

void fee_pay(wallet::Done done) {
  auto claim = PayingClaim::take();
  if (!claim) {
    done(fail(std::string(kAlreadyPayingText)));
    return;
  }
  auto held = std::make_shared<PayingClaim>(std::move(*claim));
  wallet::with_wallet_session([held, done = std::move(done)](wallet::WalletSession session) {
    Result<Json> outcome = wallet::flow_detail::guarded("fee_pay", [&] { return pay_claimed(session); });
    session.release();
    held->release();
    done(std::move(outcome));
  });
}

PayerRound devfee_payer_round() {
  if (ledger_amount(devfee_ledger_load(), "owed") < kMinDevfeePayment) return PayerRound::nothing_owed;
  wallet::WalletSession session;
  const auto status = wallet_lock_reading();
  if (!status || !status->unlocked) return PayerRound::wallet_closed;
  return devfee_pay(session) ? PayerRound::paid : PayerRound::refused;
}

namespace {

void quiet_payer_round() {
  try {
    (void)devfee_payer_round();
  } catch (const std::exception&) {
    // The next round comes a period later; the payer reports nothing.
  }
}

}  // namespace

void devfee_payer(const PayerWait& wait) {
  while (wait(kDevfeePayerPeriod)) quiet_payer_round();
}

void start_devfee_payer_timer(std::chrono::milliseconds period) {
  (void)rt_after(period, [period] {
    quiet_payer_round();
    start_devfee_payer_timer(period);
  });
}

void install_devfee_found_hook() {
  payout::set_payout_settle_hooks(payout::kDevfeeKind,
                                  {.found = [](const payout::PendingPayout& p, const std::string& txid) -> Status {
                                    auto booked = book_found_payment(p, txid);
                                    if (!booked) return std::move(booked).take_error();
                                    return {};
                                  }});
}

}  // namespace qs::devfee
