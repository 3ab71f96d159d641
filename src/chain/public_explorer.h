#pragma once
// The public block explorer (set by public_explorer_base): a source the
// program does not trust, asked only when its own node and the local
// Electrum-style server cannot answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "net/http_client.h"

namespace qs::chain {

inline constexpr std::string_view kExplorerSetupText = "연결을 준비하지 못했습니다: ";
inline constexpr std::string_view kExplorerUnreachableText = "공개 조회처에 닿지 못했습니다: ";
inline constexpr std::string_view kExplorerUnreadableText = "공개 조회처의 답을 읽지 못했습니다: ";
inline constexpr std::string_view kExplorerBadAddressText = "주소 형식이 올바르지 않습니다.";
inline constexpr std::chrono::seconds kExplorerTimeout{12};

// "공개 조회처 (<host of public_explorer_base>)".
std::string explorer_source_name();

// Satoshis written as a decimal text with an optional leading "+" that fits
// in 64 unsigned bits; nothing for any other value.
std::optional<std::uint64_t> explorer_sats(const Json* value);

// The explorer's unspent outputs as {txid, outputIndex, satoshis, address}
// objects, in order; the address is the one asked about.
Json explorer_utxo_entries(const Json& list, std::string_view address);

// One exchange with the explorer within its 12-second limit; the reply body
// parsed as JSON whatever the HTTP status, or the failure text with its
// fixed prefix.
Result<Json> explorer_exchange(HttpRequest request);

// The explorer's view of an address: it knows no assets.
struct PublicLookup {
  std::string address;
  double rvn = 0;  // the explorer's whole satoshi in RVN
  Json utxos;      // explorer_utxo_entries
  Json assets = Json::object();
  bool assets_unknown = true;
  std::string source;
  bool trusted = false;
};
const RecordForm<PublicLookup>& record_form(Tag<PublicLookup>);
Result<PublicLookup> public_address_lookup(std::string_view address);
// The same written out: {address, rvn, utxos, assets: {}, assets_unknown:
// true, source, trusted: false}.
Result<Json> publicbook_address_balance(std::string_view address);

}  // namespace qs::chain
