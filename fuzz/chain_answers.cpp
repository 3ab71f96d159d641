// The chain's readers on what the node and Electrum servers send: a raw
// transaction's hex (its outputs, its id, also with witness data), an
// output script with its asset part, an input script read for the output
// it spent, and the sums over a transaction's details and an unspent-output
// list. Nothing crashes; what reads holds the limits the readers promise (an
// output's value within the supply's double-exact range, an asset name of
// 1 to 31 allowed characters, an owner token counting one whole unit); the
// sums never shrink as entries are added.
//
// Input: one byte that picks the reader (0 a transaction's hex, 1 an output
// script's bytes, 2 a JSON list of details or unspent outputs, 3 an input
// script's bytes), then the rest.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "chain/node_answers.h"
#include "chain/tx_walk.h"
#include "check.h"
#include "crypto/transaction_id.h"

namespace {

using namespace qs::chain;

void script(std::span<const uint8_t> bytes) {
  const auto part = parse_asset_script(bytes);
  if (!part || !*part) return;
  const AssetPart& p = **part;
  qs::fuzz::check(!p.name.empty() && p.name.size() <= 31 && asset_name_chars_ok(p.name),
                  "an asset part's name is 1 to 31 allowed characters");
  qs::fuzz::check(!p.ownership || p.raw_amount == 100'000'000, "an owner token counts one whole unit");
  qs::fuzz::check(p.name.back() != '!' || p.raw_amount == 100'000'000, "an owner asset moves one whole unit");
}

void transaction(std::string_view hex) {
  const auto outputs = parse_transaction_outputs(hex);
  const auto txid = txid_from_hex(hex);
  const auto id = qs::transaction_id(hex);
  qs::fuzz::check(!txid.ok() || (id && *id == *txid),
                  "the chain's id of a transaction is the one it is broadcast under");
  qs::fuzz::check(!id || id->size() == 64, "an id is 64 hex digits");
  if (!outputs) return;
  qs::fuzz::check(!outputs->empty(), "a transaction that reads has outputs");
  qs::fuzz::check(txid.ok() && txid->size() == 64, "a transaction that reads has its id");
  for (const TxOutput& out : *outputs) {
    qs::fuzz::check(out.value <= kMaxTxSatoshi, "an output's value is within range");
    script(out.script);
  }
}

void input_script(std::span<const uint8_t> bytes) {
  if (!spent_output_of(bytes)) return;
  std::vector<uint8_t> more(bytes.begin(), bytes.end());
  more.push_back(0xAC);  // OP_CHECKSIG: no push
  qs::fuzz::check(!spent_output_of(more), "an input script with an operation beyond its pushes names no output");
}

void sums(std::string_view text) {
  const auto parsed = qs::json_parse(text);
  if (!parsed || !parsed->is_array()) return;
  const qs::Json& all = *parsed;
  qs::Json fewer = all;
  if (!fewer.empty()) fewer.erase(fewer.size() - 1);
  qs::fuzz::check(sum_rvn_satoshis(all) >= sum_rvn_satoshis(fewer), "the unspent sum never shrinks with an entry");
  qs::fuzz::check(satoshi_amount(sum_rvn_satoshis(all)) <= qs::Amount::from_sats(qs::Amount::kMaxSats),
                  "a server's sum stops at the supply cap");
  const qs::Json reference = all.empty() ? qs::Json() : all[0];
  (void)sum_received_to_address(all, reference);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: transaction(rest); break;
    case 1: script(std::span<const uint8_t>(data + 1, size - 1)); break;
    case 2: sums(rest); break;
    default: input_script(std::span<const uint8_t>(data + 1, size - 1));
  }
  return 0;
}
