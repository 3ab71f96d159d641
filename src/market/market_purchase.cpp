/*
 * Builds a payment to a seller, with an optional fee and a memo, lets the node fund it, and sends
 * it in a second step once the buyer agrees. The build reads the terms, has the node create, fund
 * and decode the transaction, compares every output with the terms, and stores the unsigned result
 * with an id and a time. Sending takes it out of the slot, checks id, age and chain, and signs and
 * broadcasts while the wallet is unlocked. What the buyer was shown and what is signed thus come
 * from the same stored record.
 */
#include "market/market_purchase.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "market/market_helpers.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "wallet/unlocked_wallet.h"

namespace qs::market {

namespace {

constexpr std::uint64_t kAtomsPerRvn = 100'000'000;

// An empty now means the steady clock; a function set here replaces it for both the time stamp and
// the age check. The mutex guards the exchange of that function.
struct PurchaseClock {
  std::mutex mu;
  SteadyNow now;
};
PurchaseClock& purchase_clock() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PurchaseClock> c;
  return *c;
}
// The replacement runs with the lock held, so it must not itself set the clock or ask
// purchase_now.
std::chrono::steady_clock::time_point purchase_now() {
  std::lock_guard lock(purchase_clock().mu);
  return purchase_clock().now ? purchase_clock().now() : std::chrono::steady_clock::now();
}

// Atoms as the node reads RVN: "1.50000000" through a double.
Json purchase_rvn_number(std::uint64_t atoms) {
  // The remainder is padded to eight digits, or small amounts would grow: 5 atoms must become
  // "0.00000005" and not "0.5".
  std::string frac = std::to_string(atoms % kAtomsPerRvn);
  const std::string text = std::to_string(atoms / kAtomsPerRvn) + "." + std::string(8 - frac.size(), '0') + frac;
  return Json(std::stod(text));
}

// RVN to atoms, half away from zero, clamped; nothing for a negative,
// non-finite or non-number value (-0 counts as 0).
std::optional<std::uint64_t> purchase_atoms_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double rvn = v.get<double>();
  if (!std::isfinite(rvn) || rvn < 0) return std::nullopt;
  // Rounding is needed because most decimal fractions have no exact double; cutting off instead
  // could lose an atom and make the exact comparisons with the terms fail.
  const double atoms = std::round(rvn * static_cast<double>(kAtomsPerRvn));
  // As a double this limit is 2^64, and converting a value that large to the integer type would be
  // undefined.
  if (atoms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(atoms);
}

// Missing, wrongly typed and empty all read as an empty text. An output without a type therefore
// ends in the branch for unexpected outputs.
std::string purchase_text_member(const Json& o, const char* key) {
  if (!o.is_object()) return {};
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The first address of an output, when it has one.
std::optional<std::string> purchase_first_address(const Json& output) {
  if (!output.is_object()) return std::nullopt;
  auto spk = output.find("scriptPubKey");
  if (spk == output.end() || !spk->is_object()) return std::nullopt;
  auto a = spk->find("addresses");
  if (a == spk->end() || !a->is_array() || a->empty() || !(*a)[0].is_string()) return std::nullopt;
  return (*a)[0].get<std::string>();
}

// Atoms are written as text because a reader that keeps numbers as doubles loses exactness above
// 2^53. The address is JSON so that the memo row can carry null.
Json purchase_row(const char* role, const Json& address, std::uint64_t atoms) {
  Json row = Json::object();
  row["role"] = role;
  row["address"] = address;
  row["atoms"] = std::to_string(atoms);
  return row;
}

// Twelve random bytes make the 24 hex digits of the id.
std::string purchase_id() {
  std::vector<std::uint8_t> bytes(12);
  random_fill(bytes);
  return hex_encode(bytes);
}

Status purchase_address_valid(const std::string& address) {
  auto v = node_rpc("validateaddress", Json::array({address}));
  if (!v) return std::move(v).take_error();
  const auto ok = v->is_object() ? v->find("isvalid") : v->end();
  // Anything but a boolean true refuses the address, a missing member included. A failed call
  // keeps the node's own error, so it is not mistaken for a bad address.
  if (!v->is_object() || ok == v->end() || *ok != Json(true)) return fail(std::string(kBadAddressText));
  return {};
}

// The wallet was never opened: the purchase can be sent with a passphrase.
bool purchase_put_back(ErrorKind kind) { return kind == ErrorKind::Locked || kind == ErrorKind::WrongPassphrase; }

}  // namespace

// Accepts surrounding white space and one leading plus, then digits alone: no point, no minus
// sign. Twenty characters is the length of the largest 64-bit value, leading zeros counted.
Result<std::uint64_t> parse_atoms(std::string_view text, bool zero_allowed) {
  std::string_view s = trim_unicode_ws(text);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 20) return fail(std::string(kBadAmountText));
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return fail(std::string(kBadAmountText));
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so v cannot wrap. With v = 1844674407370955161 a next digit 5
    // just fits, while 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail(std::string(kBadAmountText));
    v = v * 10 + d;
  }
  if (v > kMaxAtoms || (v == 0 && !zero_allowed)) return fail(std::string(kBadAmountText));
  return v;
}

// An empty name stands for a node that did not answer, so a send in that state does not match a
// recorded chain name and is refused.
std::string node_chain_name() {
  auto info = node_rpc("getblockchaininfo", Json::array());
  return info ? purchase_text_member(*info, "chain") : std::string();
}

// Accepts an output just when it is the memo, the seller's payment, the fee, or change to an
// address is_own_change confirms, and returns a row for each in transaction order. The first
// mismatch ends the check with its own text. The node chose the inputs and the change, so this is
// the step that ties its answer to the agreed terms.
Result<Json> examine_purchase_transaction(const Json& decoded, const PurchaseTerms& terms,
                                          const std::function<bool(const std::string&)>& is_own_change) {
  const auto vout = decoded.is_object() ? decoded.find("vout") : decoded.end();
  if (!decoded.is_object() || vout == decoded.end() || !vout->is_array()) return fail(std::string(kTxUnreadableText));
  Json rows = Json::array();
  int sellers = 0, memos = 0, fees = 0, changes = 0;
  for (const Json& out : *vout) {
    const auto spk = out.is_object() ? out.find("scriptPubKey") : out.end();
    if (!out.is_object() || spk == out.end()) return fail(std::string(kTxUnreadableText));
    const std::string type = purchase_text_member(*spk, "type");
    const std::string hex = purchase_text_member(*spk, "hex");
    const auto value = out.find("value");
    const auto atoms = value != out.end() ? purchase_atoms_of(*value) : std::nullopt;
    if (!atoms) return fail(std::string(kTxAmountUnreadableText));
    if (type == "nulldata") {
      // The whole script is compared, opcode and length byte included, and no coins may be
      // attached to it.
      if (hex != terms.memo_script || *atoms != 0) return fail(std::string(kMemoDiffersText));
      rows.push_back(purchase_row("memo", nullptr, 0));
      ++memos;
    } else if (type == "pubkeyhash") {
      const auto a = spk->is_object() ? spk->find("addresses") : spk->end();
      if (!spk->is_object() || a == spk->end() || !a->is_array() || a->size() != 1 || !(*a)[0].is_string())
        return fail(std::string(kOutputAddressText));
      const std::string address = (*a)[0].get<std::string>();
      if (address == terms.seller_address) {
        if (*atoms != terms.seller_atoms) return fail(std::string(kSellerAmountText));
        rows.push_back(purchase_row("seller", address, terms.seller_atoms));
        ++sellers;
      } else if (!terms.fee_address || address != *terms.fee_address) {
        if (!is_own_change(address)) return fail(std::string(kChangeElsewhereText));
        rows.push_back(purchase_row("change", address, *atoms));
        ++changes;
      } else {
        // A fee address given together with a zero fee is refused here, so an output to it cannot
        // pass as an agreed one.
        if (terms.fee_atoms == 0 || *atoms != terms.fee_atoms) return fail(std::string(kFeeAmountText));
        rows.push_back(purchase_row("fee", address, terms.fee_atoms));
        ++fees;
      }
    } else {
      return fail(std::string(kUnexpectedOutputText));
    }
  }
  // The branches above judge outputs singly; the counts catch what is missing or doubled. A fee of
  // zero asks for no fee output. Change may be absent, as when the inputs match the sum exactly.
  if (sellers != 1 || memos != 1 || fees != (terms.fee_atoms > 0 ? 1 : 0) || changes > 1)
    return fail(std::string(kOutputSetText));
  return rows;
}

BOOST_DESCRIBE_STRUCT(PurchaseSummary, (),
                      (id, asset, outputs, network_fee_atoms, total_atoms, seller_atoms, fee_atoms, chain,
                       expires_secs))
const RecordForm<PurchaseSummary>& record_form(Tag<PurchaseSummary>) {
  static const RecordForm<PurchaseSummary> form = described_form<PurchaseSummary>("PurchaseSummary");
  return form;
}

BOOST_DESCRIBE_STRUCT(PurchaseSent, (), (txid, summary))
const RecordForm<PurchaseSent>& record_form(Tag<PurchaseSent>) {
  static const RecordForm<PurchaseSent> form = described_form<PurchaseSent>("PurchaseSent");
  return form;
}

// Runs from cheap checks to node calls, and stores nothing until the funded transaction has been
// examined. An error at any step leaves a purchase prepared earlier in the slot.
Result<PurchaseSummary> market_purchase_build(const PurchaseRequest& r) {
  const std::string chain = node_chain_name();
  if (r.asset.size() < 3 || r.asset.size() > 40 || !r.asset.starts_with("QS."))
    return fail(std::string(kBadAssetNameText));
  auto seller_atoms = parse_atoms(r.seller_atoms, false);
  if (!seller_atoms) return std::move(seller_atoms).take_error();
  auto fee_atoms = parse_atoms(r.fee_atoms, true);
  if (!fee_atoms) return std::move(fee_atoms).take_error();
  if (auto terms_ok = check_purchase_memo(r.seller_address, r.fee_address, r.memo_script); !terms_ok)
    return std::move(terms_ok).take_error();
  // The fee address stays empty unless the fee is above zero; an address sent along with a zero
  // fee gets no output and is not validated.
  PurchaseTerms terms{r.seller_address, r.memo_script, std::nullopt, *seller_atoms, *fee_atoms};
  if (terms.fee_atoms > 0) {
    if (!r.fee_address) return fail(std::string(kNoFeeAddressText));
    terms.fee_address = r.fee_address;
  }
  if (auto ok = purchase_address_valid(terms.seller_address); !ok) return std::move(ok).take_error();
  if (terms.fee_address)
    if (auto ok = purchase_address_valid(*terms.fee_address); !ok) return std::move(ok).take_error();

  // An object keyed by address holds one amount per address. This relies on check_purchase_memo
  // having refused a fee address equal to the seller's; otherwise the fee would replace the
  // seller's payment.
  Json outputs = Json::object();
  outputs[terms.seller_address] = purchase_rvn_number(terms.seller_atoms);
  if (terms.fee_address) outputs[*terms.fee_address] = purchase_rvn_number(terms.fee_atoms);
  // The node adds the opcode and the push length itself, so the first four digits are cut:
  // "6a02abcd" is passed as "abcd". The examination later compares the full script again.
  outputs["data"] = terms.memo_script.substr(4);
  auto created = node_rpc("createrawtransaction", Json::array({Json::array(), outputs}));
  if (!created) return std::move(created).take_error();
  if (!created->is_string()) return fail(std::string(kNotBuiltText));

  Json fund_options = Json::object();
  // The chosen coins are not reserved, so a purchase that is cancelled or runs out needs no
  // unlocking. The price is that another payment may spend them before this one is sent.
  fund_options["lockUnspents"] = false;
  auto funded = node_rpc("fundrawtransaction", Json::array({*created, fund_options}));
  if (!funded) {
    if (node_says(funded.message(), NodeSaying::Insufficient)) return fail(std::string(kShortOfFundsText));
    return std::move(funded).take_error();
  }
  const auto hex_it = funded->is_object() ? funded->find("hex") : funded->end();
  if (!funded->is_object() || hex_it == funded->end() || !hex_it->is_string()) return fail(std::string(kNotFundedText));
  const std::string funded_hex = hex_it->get<std::string>();
  const auto fee_it = funded->find("fee");
  const auto network_fee = fee_it != funded->end() ? purchase_atoms_of(*fee_it) : std::nullopt;
  if (!network_fee) return fail(std::string(kNetworkFeeUnknownText));
  // The node sets this fee, so it is capped before the buyer is asked to agree.
  if (*network_fee > kMaxNetworkFeeAtoms) return fail(std::string(kNetworkFeeTooHighText));

  auto decoded = node_rpc("decoderawtransaction", Json::array({funded_hex}));
  if (!decoded) return std::move(decoded).take_error();
  // Ownership is asked before the examination, because its callback answers just yes or no: a
  // failed node call can be returned from here as an error. Seller and fee addresses are skipped,
  // as they are never accepted as change.
  std::set<std::string> own_change;
  if (decoded->is_object())
    if (auto vout = decoded->find("vout"); vout != decoded->end() && vout->is_array())
      for (const Json& out : *vout) {
        auto address = purchase_first_address(out);
        if (!address || *address == terms.seller_address || (r.fee_address && *address == *r.fee_address)) continue;
        auto v = node_rpc("validateaddress", Json::array({*address}));
        if (!v) return std::move(v).take_error();
        if (v->is_object() && v->value("ismine", Json(false)) == Json(true)) own_change.insert(*address);
      }
  auto rows = examine_purchase_transaction(*decoded, terms,
                                           [&](const std::string& a) { return own_change.contains(a); });
  if (!rows) return std::move(rows).take_error();

  const std::string id = purchase_id();
  // Filled by position, with several neighbouring texts of one type, so the order must follow the
  // fields. The total adds the three amounts: 150000000 for the seller, 5000000 fee and 200000
  // network fee give 155200000.
  PurchaseSummary summary{id,
                          r.asset,
                          std::move(*rows),
                          std::to_string(*network_fee),
                          std::to_string(terms.seller_atoms + terms.fee_atoms + *network_fee),
                          std::to_string(terms.seller_atoms),
                          std::to_string(terms.fee_atoms),
                          chain,
                          static_cast<std::int64_t>(kPurchaseValidity.count())};
  // Replaces a purchase prepared earlier, whose id is refused from then on.
  store_pending_purchase(PendingPurchase{id, funded_hex, chain, record_json(summary), purchase_now()});
  return summary;
}

// Needs the wallet unlocked, which market_purchase_send arranges around the call. A partly signed
// answer still carries a hex, so "complete" must be true before it is used.
Result<std::string> sign_and_send_purchase(const std::string& id, const std::string& hex, const Json& summary) {
  auto signed_tx = node_rpc("signrawtransaction", Json::array({hex}));
  if (!signed_tx) return std::move(signed_tx).take_error();
  if (!signed_tx->is_object() || signed_tx->value("complete", Json(false)) != Json(true))
    return fail(std::string(kNotSignedText));
  const auto h = signed_tx->find("hex");
  if (h == signed_tx->end() || !h->is_string()) return fail(std::string(kSignedUnreadableText));
  // Journalled under its txid before it goes: a lost answer is settled by it.
  return payout::payout_broadcast_once({.folder = payout::payout_folder(),
                                        .kind = std::string(payout::kPurchaseKind),
                                        .id = "buy-" + id,
                                        .body = json_write(summary),
                                        .hex = h->get<std::string>()});
}

// Every path answers through done exactly once: directly for the early refusals, otherwise from
// the last callback. The early refusals wipe the passphrase themselves, because it has not yet
// been handed to the wallet flow.
void market_purchase_send(std::string id, wallet::SharedPassphrase passphrase, wallet::Done done) {
  std::optional<PendingPurchase> record = take_pending_purchase();
  // The record has already left the slot, so a wrong id or an expired purchase uses it up and a
  // new preparation is needed. An age exactly equal to the limit is still accepted.
  if (!record || record->id != id || purchase_now() - record->created > kPurchaseValidity) {
    passphrase->wipe();
    done(fail(std::string(kNothingReadyText)));
    return;
  }
  // The addresses and coins belong to the chain the node was on at preparation, so the transaction
  // is worthless on another one.
  if (node_chain_name() != record->chain) {
    passphrase->wipe();
    done(fail(std::string(kChainChangedText)));
    return;
  }
  // Shared because both callbacks below need it: the first reads it for signing, the second may
  // put it back.
  auto held = std::make_shared<PendingPurchase>(std::move(*record));
  wallet::UnlockRules rules;
  rules.seconds = 30;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [held](const wallet::WalletSession&) -> Result<Json> {
        auto txid = sign_and_send_purchase(held->id, held->tx_hex, held->summary);
        if (!txid) return std::move(txid).take_error();
        payout::note_own_spend_txid(*txid);
        return record_json(PurchaseSent{*txid, held->summary});
      },
      [held, done = std::move(done)](Result<Json> outcome) {
        // Stored before done is called, so the caller can try again with the same id straight
        // away. The creation time is kept, so repeated tries do not lengthen the purchase's life.
        if (!outcome && purchase_put_back(outcome.error_kind())) store_pending_purchase(std::move(*held));
        done(std::move(outcome));
      });
}

// An empty function brings the steady clock back.
void set_purchase_clock_for_tests(SteadyNow now) {
  std::lock_guard lock(purchase_clock().mu);
  purchase_clock().now = std::move(now);
}

}  // namespace qs::market
