#pragma once
// Facts read from a raw transaction without the node: its id, a bounded
// walk to its outputs (the legacy layout, no witness), the address of a
// pay-to-public-key-hash output and the asset part of such a script, and
// the output an input's script shows it spent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::chain {

inline constexpr std::string_view kTxBytesInvalidText = "Invalid transaction bytes; refresh the chain record.";
inline constexpr std::string_view kTxTruncatedText = "Truncated transaction; refresh the chain record.";
inline constexpr std::string_view kTxSizeUnsupportedText = "Unsupported transaction size; use the Desktop wallet.";
inline constexpr std::string_view kTxNoInputsText = "A transaction needs inputs.";
inline constexpr std::string_view kTxNoOutputsText = "A transaction needs outputs.";
inline constexpr std::string_view kTxAmountRangeText = "Transaction amount exceeds the supported range.";
inline constexpr std::string_view kTxTrailingText = "Unexpected transaction bytes; refresh the chain record.";
inline constexpr std::string_view kUnsupportedOutputText =
    "Unsupported previous output; use the Desktop wallet for this asset type.";

inline constexpr uint64_t kMaxTxSatoshi = (uint64_t{1} << 53) - 1;
inline constexpr uint64_t kMaxTxCount = 10'000;

struct TxOutput {
  uint64_t value = 0;  // satoshi
  std::vector<uint8_t> script;
};

// 20 to 2,000,000 hex digits of either case, an even count, that read as
// one transaction; its id as the node answers it (transaction_id).
Result<std::string> txid_from_hex(std::string_view hex);
Result<std::vector<TxOutput>> parse_transaction_outputs(std::string_view hex);
// A count or script length: one byte up to 252, or 0xFD with 253..10,000.
Result<uint64_t> read_compact_size(std::span<const uint8_t> bytes, size_t& cursor);

// The main-network address (version 60) of a 20-byte key hash.
std::string p2pkh_address(std::span<const uint8_t, 20> hash);

// 1 to 64 bytes of ASCII letters, digits and "._/#!~$-@%&*()[]{}?:".
bool asset_name_chars_ok(std::string_view name);

struct AssetPart {
  std::string name;
  uint64_t raw_amount = 0;  // the ownership token counts 100,000,000
  bool ownership = false;
  double amount() const { return static_cast<double>(raw_amount) / 100'000'000.0; }
};
// A pay-to-public-key-hash script, plain (nothing) or with an owner, issue,
// transfer or reissue part; any other script fails with
// kUnsupportedOutputText.
Result<std::optional<AssetPart>> parse_asset_script(std::span<const uint8_t> script);

// The output an input spent, as its script alone shows it by the chain's
// rules: a signature and a public key spend the output paying to that key's
// hash; pushes ending with a redeem script spend the output paying to the
// script's hash, here a multisig script after its dummy and one signature
// for each it needs, or a wrapped witness program alone. Pushes only, each
// signature strictly encoded and each key a valid one; nothing for a script
// of any other form.
struct SpentOutput {
  bool script_hash = false;  // false: pay to a public key's hash
  std::array<uint8_t, 20> hash{};
};
std::optional<SpentOutput> spent_output_of(std::span<const uint8_t> input_script);

}  // namespace qs::chain
