/*
 * Proves a payment on the node, sends the sold asset through the payout journal and books the
 * developer fee. send_sale runs check_sale before any unlock, hands the resulting SalePayout to
 * transfer_sale_payout inside the wallet session, and accrues the fee once that session has ended.
 * The journal id comes from the paying output alone, while the body holds the sale's terms. When a
 * lost sale is later found, the settle hook takes the address and paid amount back out of that
 * body and accrues the same fee.
 */
#include "sales/sale_send.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

#include "base/text.h"
#include "devfee/devfee_accrual.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "prices/rvn_price.h"
#include "sending/payout_sends.h"
#include "shop/payment_rules.h"
#include "wallet/address_checks.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sales {

namespace {

// The output that paid exactly `paid` to `address` at `vout`, RVN only.
bool pays_output(const Json& tx, const std::string& address, std::uint32_t vout, Amount paid) {
  const auto details = tx.is_object() ? tx.find("details") : tx.end();
  if (details == tx.end() || !details->is_array()) return false;
  for (const Json& d : *details) {
    if (!d.is_object()) continue;
    const auto category = d.find("category"), to = d.find("address"), n = d.find("vout"), amount = d.find("amount");
    if (category == d.end() || *category != "receive") continue;
    if (to == d.end() || *to != address) continue;
    // Compared at 64 bits: cut to 32 bits, a vout of 4294967296 would pass for output 0. Negative
    // and fractional numbers are skipped.
    if (n == d.end() || !n->is_number_unsigned() || n->get<std::uint64_t>() != vout) continue;
    // An entry that names an asset counts units of that asset, so 5 tokens must not pass for 5
    // RVN. A null name counts as no asset.
    if (const auto asset = d.find("asset_name"); asset != d.end() && !asset->is_null()) continue;
    // An amount that has no exact satoshi value converts to an empty optional, which never equals
    // `paid`.
    if (amount == d.end() || !amount->is_number() || paid_amount(amount->get<double>()) != paid) continue;
    return true;
  }
  return false;
}

}  // namespace

std::int64_t confirmations_of(const Json& entry) {
  const auto it = entry.is_object() ? entry.find("confirmations") : entry.end();
  if (it == entry.end() || !it->is_number_integer()) return 0;
  // is_number_integer also accepts unsigned values, and one past INT64_MAX would not fit the
  // signed read below.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  return it->get<std::int64_t>();
}

std::optional<Amount> paid_amount(double rvn) { return amount_from_rvn(rvn, AmountRounding::Exact); }

std::string sale_payout_id(std::string_view payment_txid, std::uint32_t vout) {
  std::string id(payment_txid);
  // One txid can be spelled in either case, so "AB..." and "ab..." at output 1 must both give the
  // key "ab...-1". The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id + "-" + std::to_string(vout);
}

Result<std::string> sale_payout_body(const std::string& order_addr, const std::string& payment_txid, std::uint32_t vout,
                                     Amount paid, const std::string& asset, Amount qty, const std::string& to) {
  try {
    // Positions matter: the settle hook expects seven elements and reads the address at 0 and the
    // paid amount at 3. A change of this layout has to be made there too, and bodies already in
    // the journal keep the old one.
    return json_write(Json::array({order_addr, payment_txid, vout, amount_json(paid), asset, amount_json(qty), to}));
  } catch (const std::exception&) {
    return fail(std::string(kSaleBodyText));
  }
}

Result<SalePayout> check_sale(const Sale& s) {
  // A quantity that carries a refusal passes here; transfer_sale_payout turns it down before the
  // journalled send.
  if (s.qty.refused.empty() && !s.qty.amount.is_positive()) return fail(ErrorKind::BadInput, std::string(kBadQtyText));
  // On Ravencoin a trailing '!' marks the owner token: "GOLD!" is the right to issue more of
  // "GOLD".
  if (!s.asset.empty() && s.asset.back() == '!') return fail(ErrorKind::BadInput, std::string(kOwnerTokenSaleText));
  auto checked = wallet::address_is_mine(s.to);
  if (!checked) return std::move(checked).take_error();
  if (!checked->valid) return fail(ErrorKind::BadInput, std::string(kBadToAddressText));
  if (!s.order_addr) return fail(ErrorKind::BadInput, std::string(kNoLocalProofText));
  if (!s.paid || (s.paid->refused.empty() && !s.paid->amount.is_positive()))
    return fail(ErrorKind::BadInput, std::string(kNoPaidText));
  if (!s.payment_txid) return fail(ErrorKind::BadInput, std::string(kNoPaymentTxidText));
  if (!s.payment_vout) return fail(ErrorKind::BadInput, std::string(kNoPaymentVoutText));
  if (!payout::payout_txid_valid(*s.payment_txid)) return fail(ErrorKind::BadInput, std::string(kBadPaymentTxidText));
  if (!s.paid->refused.empty()) return fail(ErrorKind::Conflict, std::string(kOutputMismatchText));
  // From here on the address, txid and vout are present and the paid amount is positive, which the
  // dereferences below rely on.
  const std::optional<Amount> paid = s.paid->amount;

  // The 1 asks for at least one confirmation. This total is only a first bar: two payments of 1
  // RVN satisfy it for an order of 2 RVN, so the single output is still checked below.
  auto received = node_rpc("getreceivedbyaddress", Json::array({*s.order_addr, 1}));
  if (!received) return std::move(received).take_error();
  // A reply that cannot be read as an amount counts as 0, which is less than any positive paid
  // amount and so ends in the refusal.
  const Amount confirmed = received->is_number() ? amount_from_json(*received).value_or(Amount()) : Amount();
  if (*paid > confirmed) return fail(ErrorKind::Conflict, std::string(kConfirmedShortText));
  auto tx = node_rpc("gettransaction", Json::array({*s.payment_txid}));
  if (!tx) return std::move(tx).take_error();
  // Below 1 covers both the unconfirmed entry at 0 and the conflicted one, whose count is
  // negative.
  if (!pays_output(*tx, *s.order_addr, *s.payment_vout, *paid) || confirmations_of(*tx) < 1)
    return fail(ErrorKind::Conflict, std::string(kOutputMismatchText));

  auto body = sale_payout_body(*s.order_addr, *s.payment_txid, *s.payment_vout, *paid, s.asset, s.qty.amount, s.to);
  if (!body) return std::move(body).take_error();
  return SalePayout{sale_payout_id(*s.payment_txid, *s.payment_vout), std::move(*body), *paid};
}

Result<std::string> transfer_sale_payout(const wallet::WalletSession& session, const SalePayout& payout,
                                         const std::string& asset, const sending::TypedAmount& qty,
                                         const std::string& to) {
  if (!session.held()) return payout::unconfirmed_payout_error();
  // Another sale whose outcome is not known holds the kind: this one, not
  // sent before, is refused before anything goes out.
  const fs::path folder = payout::payout_folder();
  // The refusal needs a pending sale with another id and a lookup that succeeds and finds this one
  // not done. If this sale is itself the pending one, is already done, or its lookup fails,
  // payout_once decides.
  if (auto other = payout::payout_pending(folder, kSaleKind); other && *other && (*other)->id != payout.id)
    if (auto done = payout::payout_done_lookup(folder, kSaleKind, payout.id, payout.body); done && !*done) {
      Error refused = payout::unconfirmed_payout_error(**other);
      refused.code = kOtherSaleWaitsCode;
      return refused;
    }
  if (!qty.refused.empty()) return sending::amount_refusal("transfer", qty);
  // The done record settles the sale; nothing waits for an acknowledgement.
  return payout::payout_once({.folder = folder,
                              .kind = std::string(kSaleKind),
                              .id = payout.id,
                              .body = payout.body,
                              .method = "transfer",
                              .params = Json::array({asset, amount_json(qty.amount), to, "", 0, "", ""}),
                              .txid_of = sending::transfer_txid_of,
                              .record = payout::PayoutRecord::Finish});
}

Result<Json> usd_price_for_fees() {
  auto price = prices::rvn_price_in("USD");
  if (!price) return std::move(price).take_error();
  return prices::rvn_price_json(*price);
}

void accrue_sale_fee(const std::optional<std::string>& order_addr, Amount paid) {
  if (!order_addr || !paid.is_positive()) return;
  // The trimmed address is the key under which a fee is accrued once, so stray spaces around it do
  // not make a second key.
  const std::string key(trim_unicode_ws(*order_addr));
  if (key.empty()) return;
  // At 1 %, a payment of 1 RVN gives 1,000,000 satoshi, exactly the minimum, and is recorded; 0.99
  // RVN gives 990,000 and is dropped. An empty product is dropped as well.
  const std::optional<Amount> fee = paid.times(shop::default_dev_fee().rate);
  if (!fee || *fee < kMinSaleFee) return;
  devfee::devfee_accrue_sale(key, *fee, usd_price_for_fees);
}

void install_sale_settle_hooks() {
  // A lost sale found in the wallet owes its fee as the answered one does
  // (accrued once per order address); given up, nothing of it was kept.
  payout::set_payout_settle_hooks(
      kSaleKind, {.found = [](const payout::PendingPayout& p, const std::string&) -> Status {
        // A body that does not parse or has another shape accrues nothing but still answers
        // success, so a missing fee does not turn the settling into a failure.
        auto body = json_parse(p.body);
        if (!body || !body->is_array() || body->size() != 7 || !(*body)[0].is_string() || !(*body)[3].is_number())
          return {};
        const std::optional<Amount> paid = amount_from_json((*body)[3]);
        if (paid) accrue_sale_fee((*body)[0].get<std::string>(), *paid);
        return {};
      }});
}

void send_sale(Sale sale, wallet::SharedPassphrase passphrase, wallet::Done done) {
  // Filled only when check_sale succeeds, so the test below asks this and not `checked`; the empty
  // Json returned on success is a placeholder.
  std::optional<SalePayout> payout;
  Result<Json> checked = wallet::flow_detail::guarded("send_sale", [&]() -> Result<Json> {
    auto proven = check_sale(sale);
    if (!proven) return std::move(proven).take_error();
    payout = std::move(*proven);
    return Json();
  });
  if (!payout) {
    // On this path the passphrase is never handed to the wallet step, so it has to be wiped here.
    passphrase->wipe();
    done(std::move(checked).take_error());
    return;
  }
  // Taken out before the payout moves into the session step, because the fee needs it after that
  // step has ended.
  const Amount paid = payout->paid;
  wallet::with_unlocked_wallet(
      std::move(passphrase), wallet::UnlockRules{},
      [sale, payout = std::move(*payout)](const wallet::WalletSession& session) -> Result<Json> {
        auto txid = transfer_sale_payout(session, payout, sale.asset, sale.qty, sale.to);
        if (!txid) return std::move(txid).take_error();
        return Json(std::move(*txid));
      },
      [sale, paid, done = std::move(done)](Result<Json> outcome) {
        // The fee waits for the wallet session to end: it may ask for a price.
        if (outcome) {
          payout::note_own_spend_txid(outcome->get<std::string>());
          (void)wallet::flow_detail::guarded("sale fee", [&]() -> Result<Json> {
            // The result of this guarded step is dropped on purpose: the asset has gone out by
            // now, and `done` must still get its txid when the fee cannot be booked.
            accrue_sale_fee(sale.order_addr, paid);
            return Json();
          });
        }
        done(std::move(outcome));
      });
}

}  // namespace qs::sales
