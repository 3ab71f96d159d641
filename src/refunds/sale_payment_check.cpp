/*
 * Asks the node twice about the sale's payment. The wallet's view from gettransaction gives the
 * confirmations and the amount received at the order's address. The decoded transaction gives its
 * outputs, and the transactions its inputs spend show which address paid. Those earlier
 * transactions are gathered into a map first, and the inputs are then matched against it. The
 * first check that fails ends the run with its own text, or with the node's error when a call
 * failed.
 */
#include "refunds/sale_payment_check.h"

#include <map>
#include <optional>
#include <string>

#include "base/amounts.h"
#include "chain/node_answers.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "refunds/refund_journal_file.h"
#include "refunds/staff_refund_records.h"

namespace qs::refunds {

namespace {

// A satoshi short still counts as paid.
constexpr Amount kSatLeeway = Amount::from_sats(1);

bool sale_lower_hex64(const Json* v) {
  const std::string* t = json_text(v);
  return t != nullptr && lower_hex_text(*t, 64);
}

// An empty list is refused because the sender loop would otherwise pass with nothing examined. The
// upper bound also caps the node calls, as each distinct input transaction costs one.
bool inputs_in_range(const Json* vin) { return vin && vin->is_array() && !vin->empty() && vin->size() <= kSaleMaxInputs; }

// An amount that could not be read is short of anything.
bool short_of(std::optional<Amount> got, std::optional<Amount> asked) {
  // With 100 satoshis asked, 99 passes (99 + 1 is not below 100) and 98 is short.
  return !got || !asked || *got + kSatLeeway < *asked;
}

// Adds up the outputs that name `address`, so a payment split over several outputs counts in full.
// An output without a readable value is skipped, while a value that does not convert voids the
// whole sum, which short_of then takes as short. A null address matches nothing and gives zero.
std::optional<Amount> paid_to(const Json& outs, const Json* address) {
  Amount sum;
  for (const Json& o : outs) {
    const Json* script = json_member(o, "scriptPubKey");
    const Json* addresses = script ? json_member(*script, "addresses") : nullptr;
    if (addresses == nullptr || !addresses->is_array() || address == nullptr) continue;
    bool match = false;
    for (const Json& a : *addresses) match = match || json_value_equals_2(a, *address);
    if (!match) continue;
    const auto value = member_f64(o, "value");
    if (!value) continue;
    const auto amount = amount_from_rvn(*value);
    if (!amount) return std::nullopt;
    sum = sum + *amount;
  }
  return sum;
}

}  // namespace

Status check_sale_payment(const Json& sale, std::string_view refund_address) {
  const Json* txid = json_member(sale, "txid");
  if (json_text(txid) == nullptr) return fail(std::string(kSaleNoPaymentText));
  auto wallet_view = node_rpc("gettransaction", Json::array({*txid}));
  if (!wallet_view) return std::move(wallet_view).take_error();
  const auto confirmations = member_i64(*wallet_view, "confirmations");
  const Json* abandoned = json_member(*wallet_view, "abandoned");
  // A missing count, zero (still unconfirmed) and a negative one (conflicted) are all refused.
  if (!confirmations || *confirmations <= 0 || (abandoned && abandoned->is_boolean() && abandoned->get<bool>()))
    return fail(std::string(kSaleUnsettledText));
  const Json* details = json_member(*wallet_view, "details");
  if (details == nullptr || !details->is_array()) return fail(std::string(kSaleReceiveRecordsText));
  const auto sale_rvn = member_f64(sale, "rvn");
  const std::optional<Amount> asked = sale_rvn ? amount_from_rvn(*sale_rvn) : std::nullopt;
  // A sale without a readable "rvn" leaves `asked` empty and stops here, so the later output check
  // has a real amount to compare with.
  if (short_of(amount_from_rvn(chain::sum_received_to_address(*details, sale)), asked)) return fail(refund_amount_unknown_error());

  auto payment = node_rpc("getrawtransaction", Json::array({*txid, 1}));
  if (!payment) return std::move(payment).take_error();
  const Json* vin = json_member(*payment, "vin");
  if (!inputs_in_range(vin)) return fail(std::string(kSaleSenderUnknownText));
  std::map<std::string, Json> previous;
  for (const Json& input : *vin) {
    const Json* id = json_member(input, "txid");
    if (!sale_lower_hex64(id)) return fail(std::string(kSaleInputUnreadableText));
    const std::string key = id->get<std::string>();
    // Several inputs may spend outputs of one transaction: inputs from a, a and b cost two calls,
    // not three.
    if (previous.count(key) != 0) continue;
    auto tx = node_rpc("getrawtransaction", Json::array({key, 1}));
    if (!tx) return std::move(tx).take_error();
    previous.emplace(key, std::move(*tx));
  }
  const Json* decoded_id = json_member(*payment, "txid");
  if (decoded_id == nullptr || !json_value_equals_2(*decoded_id, *txid) || !is_p2pkh_address(refund_address))
    return fail(std::string(kSaleMismatchText));
  const Json* outs = json_member(*payment, "vout");
  if (outs == nullptr || !outs->is_array()) return fail(std::string(kSaleOutputsText));
  // The same amount is checked again on the transaction's own outputs, independently of the
  // wallet's receive records.
  if (short_of(paid_to(*outs, json_member(sale, "address")), asked)) return fail(std::string(kSaleNotPaidText));
  if (!inputs_in_range(vin)) return fail(std::string(kSaleNoInputsText));
  // Every input has to come from the refund address; a single one from elsewhere refuses the
  // payment.
  for (const Json& input : *vin) {
    const std::string* id = member_str(input, "txid");
    auto found = id ? previous.find(*id) : previous.end();
    if (found == previous.end()) return fail(std::string(kSaleSenderText));
    const auto index = member_u64(input, "vout");
    if (!index) return fail(std::string(kSaleInputIndexText));
    // The input's "vout" indexes the outputs of the transaction it spends. With two outputs, 0 and
    // 1 are in range and 2 is refused before the array is read.
    const Json* prev_outs = json_member(found->second, "vout");
    if (prev_outs == nullptr || !prev_outs->is_array() || *index >= prev_outs->size())
      return fail(std::string(kSaleInputMissingText));
    const Json* script = json_member((*prev_outs)[*index], "scriptPubKey");
    const Json* addresses = script ? json_member(*script, "addresses") : nullptr;
    if (addresses == nullptr || !addresses->is_array()) return fail(std::string(kSaleNotSingleText));
    if (addresses->size() != 1 || !(*addresses)[0].is_string() || (*addresses)[0].get<std::string>() != refund_address)
      return fail(std::string(kSaleStaffOnlyText));
  }
  return {};
}

}  // namespace qs::refunds
