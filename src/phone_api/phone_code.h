#pragma once
// The text a phone wallet hands over for a transaction it signed itself:
// quillstone://transaction?v=1&hex=..., read as a URL and then walked byte
// by byte under tight limits. Every refusal is the one text that asks the
// owner to copy the code from the phone again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::phone_api {

inline constexpr std::string_view kPhoneCodeText =
    "거래 코드의 형식·버전·길이를 확인하세요. 폰에서 서명한 거래 코드를 다시 복사하세요.";
inline constexpr size_t kMaxPhoneCodeBytes = 200'100;
inline constexpr size_t kMaxPhoneCodeHex = 200'000;

struct PhoneTxInput {
  std::string txid;  // the previous transaction, as the node writes its id
  uint32_t vout = 0;
};
struct PhoneTxOutput {
  uint64_t value = 0;  // satoshi, below 2^53
  std::vector<uint8_t> script;
};
struct PhoneTxCode {
  std::string hex;  // lower case: what is broadcast
  std::vector<PhoneTxInput> inputs;
  std::vector<PhoneTxOutput> outputs;
};

Result<PhoneTxCode> parse_phone_tx_code(std::string_view code);
// One count or length, written canonically and at most 100,000; the
// cursor moves past it.
Result<uint64_t> read_code_compact_size(std::span<const uint8_t> bytes, size_t& cursor);

}  // namespace qs::phone_api
