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
// Why an exchange failed, after the texts above.
inline constexpr std::string_view kExplorerOfflineReason = "인터넷에 연결되어 있는지 확인해 주세요.";
inline constexpr std::string_view kExplorerSlowReason = "12초 안에 답이 없었습니다. 잠시 뒤 다시 해 주세요.";
inline constexpr std::string_view kExplorerCutReason = "답을 받는 중에 연결이 끊겼습니다. 잠시 뒤 다시 해 주세요.";
inline constexpr std::string_view kExplorerTooLongReason = "답이 너무 깁니다.";
inline constexpr std::string_view kExplorerSetupReason = "조회처 주소 설정을 확인해 주세요.";
inline constexpr std::string_view kExplorerNotJsonReason = "받은 답이 JSON 형식이 아닙니다.";
inline constexpr std::chrono::seconds kExplorerTimeout{12};

// "공개 조회처 (<host of public_explorer_base>)".
std::string explorer_source_name();

// Satoshis written as a decimal text with an optional leading "+" that fits
// in 64 unsigned bits; nothing for any other value.
std::optional<std::uint64_t> explorer_sats(const Json* value);

// The explorer's unspent outputs as {txid, outputIndex, satoshis, address}
// objects, in order; the address is the one asked about.
Json explorer_utxo_entries(const Json& list, std::string_view address);

// Why an exchange failed, in the owner's words.
std::string explorer_failure_reason(const HttpResponse& res);

// One exchange with the explorer within its 12-second limit; the reply body
// parsed as JSON whatever the HTTP status, or the failure text with its
// fixed prefix and a Korean reason (the client's own text is logged).
Result<Json> explorer_exchange(HttpRequest request);

// The explorer's view of an address: it knows no assets.
struct PublicLookup {
  std::string address;
  Amount rvn;      // the explorer's whole satoshi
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
