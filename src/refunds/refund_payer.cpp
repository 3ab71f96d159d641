#include "refunds/refund_payer.h"

#include <optional>
#include <string>

#include "base/record_describe.h"
#include "base/text.h"
#include "chain/outside_services.h"
#include "chain/public_explorer.h"
#include "chain/tx_walk.h"
#include "crypto/base58.h"
#include "home/node_conf_text.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "records/json_members.h"

namespace qs::refunds {

namespace {

RefundPayer payer_reply(const std::string* address, std::string_view source) {
  RefundPayer out{.address = std::nullopt, .source = std::string(source)};
  if (address) out.address = *address;
  return out;
}

const Json* first_of(const Json* list) {
  return list != nullptr && list->is_array() && !list->empty() ? &(*list)[0] : nullptr;
}

// The first payment the node's wallet saw to `address`, when the node keeps
// no address index.
std::optional<std::string> wallet_payment_txid(std::string_view address) {
  auto rows = node_rpc("listreceivedbyaddress", Json::array({0, false, true}));
  if (!rows || !rows->is_array()) return std::nullopt;
  for (const Json& row : *rows)
    if (member_text_is(row, "address", address))
      if (const std::string* t = json_text(first_of(json_member(row, "txids")))) return *t;
  return std::nullopt;
}

std::optional<std::string> payment_txid_of(std::string_view address, Result<Json>& explorer_failure) {
  auto ids = node_rpc("getaddresstxids", Json::array({Json::object({{"addresses", Json::array({address})}})}));
  if (ids) {
    if (const std::string* t = json_text(first_of(&*ids))) return *t;
  }
  if (auto held = wallet_payment_txid(address)) return held;
  auto book = chain::publicbook_address_balance(address);
  if (!book) {
    explorer_failure = std::move(book);
    return std::nullopt;
  }
  const Json* utxo = first_of(json_member(*book, "utxos"));
  if (const std::string* t = utxo ? member_str(*utxo, "txid") : nullptr) return *t;
  return std::nullopt;
}

// The payment decoded: the node's raw transaction, or the wallet's copy of
// it where the node keeps no transaction index and its outputs are spent.
Result<Json> payment_transaction(const std::string& txid) {
  auto raw = node_rpc("getrawtransaction", Json::array({txid, 1}));
  if (raw) return raw;
  auto held = node_rpc("gettransaction", Json::array({txid}));
  const std::string* hex = held ? member_str(*held, "hex") : nullptr;
  if (hex == nullptr) return raw;
  return node_rpc("decoderawtransaction", Json::array({*hex}));
}

// The address the input's own script shows it spent, by the chain's rules:
// without the transaction index the node forgets a transaction once its
// outputs are all spent, yet the payment still names what it spent.
std::optional<std::string> spent_address_of(const Json& input) {
  const Json* script = json_member(input, "scriptSig");
  const std::string* hex = script ? member_str(*script, "hex") : nullptr;
  const auto bytes = hex ? hex_decode(*hex) : std::nullopt;
  const auto spent = bytes ? chain::spent_output_of(*bytes) : std::nullopt;
  if (!spent) return std::nullopt;
  const NodeNetwork& network = node_network();
  return base58check_encode(spent->script_hash ? network.p2sh_version : network.p2pkh_version, spent->hash);
}

// The answer from the node, or nothing when the node cannot tell.
std::optional<RefundPayer> payer_from_node(const std::string& txid) {
  auto payment = payment_transaction(txid);
  if (!payment) return std::nullopt;
  const Json* input = first_of(json_member(*payment, "vin"));
  if (input == nullptr) return std::nullopt;
  // A node with the spent index names the address an input spent.
  if (const std::string* spent = member_str(*input, "address")) return payer_reply(spent, kPayerSourceNode);
  const std::string* prev = member_str(*input, "txid");
  auto index = member_u64(*input, "vout");
  if (prev == nullptr || !index) return payer_reply(nullptr, kPayerSourceNode);
  auto previous = node_rpc("getrawtransaction", Json::array({*prev, 1}));
  if (!previous) {
    if (auto spent = spent_address_of(*input)) return payer_reply(&*spent, kPayerSourceNode);
    return std::nullopt;
  }
  const Json* outs = json_member(*previous, "vout");
  if (outs == nullptr || !outs->is_array() || *index >= outs->size()) return std::nullopt;
  const Json* script = json_member((*outs)[*index], "scriptPubKey");
  const std::string* payer = script ? json_text(first_of(json_member(*script, "addresses"))) : nullptr;
  if (payer == nullptr) return std::nullopt;
  return payer_reply(payer, kPayerSourceNode);
}

Result<RefundPayer> payer_from_explorer(const std::string& txid) {
  if (!payout::payout_txid_valid(txid)) return fail(std::string(kPaymentTxidFormatText));
  auto tx = chain::explorer_exchange({.url = chain::public_explorer_base() + "/api/v2/tx/" + txid});
  if (!tx) return std::move(tx).take_error();
  const Json* input = first_of(json_member(*tx, "vin"));
  const std::string* payer = input ? json_text(first_of(json_member(*input, "addresses"))) : nullptr;
  return payer_reply(payer, kPayerSourceExplorer);
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RefundPayer, (), (address, source))
const RecordForm<RefundPayer>& record_form(Tag<RefundPayer>) {
  static const RecordForm<RefundPayer> form = described_form<RefundPayer>("RefundPayer");
  return form;
}

Result<RefundPayer> refund_payer(std::string_view address) {
  Result<Json> explorer_failure = Json();
  auto txid = payment_txid_of(address, explorer_failure);
  if (!explorer_failure) return std::move(explorer_failure).take_error();
  if (!txid) return payer_reply(nullptr, kPayerSourceNone);
  if (auto found = payer_from_node(*txid)) return std::move(*found);
  return payer_from_explorer(*txid);
}

}  // namespace qs::refunds
