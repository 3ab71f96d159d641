#pragma once
// Read-only questions to the node wallet about one address, asked before
// sending to it or showing it: one node call each, nothing changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::wallet {

// The member is present and the JSON boolean true (false for a non-object).
bool member_is_true(const Json& answer, const char* key);

// From "validateaddress": each true only when the node's member is the
// boolean true. The address is sent as given.
struct AddressIsMine {
  bool valid = false;
  bool is_mine = false;
};
const RecordForm<AddressIsMine>& record_form(Tag<AddressIsMine>);
Result<AddressIsMine> address_is_mine(const std::string& address);
// The same written out: {valid, is_mine}.
Result<Json> validate_address_is_mine(const std::string& address);

// Earlier sends to an address: how many, and the newest one's time, size
// and the first label seen (null when unknown).
struct SendHistory {
  bool known = false;
  std::uint64_t count = 0;
  std::optional<std::int64_t> last_time;
  std::optional<Amount> last_amount;
  std::optional<std::string> label;
};
const RecordForm<SendHistory>& record_form(Tag<SendHistory>);

// Over the wallet's 200 newest entries ("listtransactions" ["*", 200, 0,
// true]) of category "send" to the address (compared byte for byte).
Result<SendHistory> address_send_history(const std::string& address);
// The same summary from a "listtransactions" answer.
SendHistory send_history_of(const Json& entries, const std::string& address);

// What a "validateaddress" answer says about one address of ours or not.
struct AddressKind {
  enum class Status { invalid, not_mine, watch, mine };
  // Only with Status::mine.
  enum class Detail { none, receive, change, hd, imported };
  Status status = Status::invalid;
  Detail detail = Detail::none;
  std::optional<std::uint64_t> index;  // receive and change only
  bool receiving() const { return status == Status::mine && detail != Detail::change; }
};
AddressKind address_ownership_kind(const Json& validate_answer);

// (chain, index) of an HD key path such as m/44'/175'/0'/1/12: at least
// three parts after trimming, "m" first, chain 0 or 1; any run of hardened
// marks ("'", "h", "H") after the last two numbers is ignored.
std::optional<std::pair<std::uint32_t, std::uint64_t>> hd_path_chain_index(std::string_view path);

inline constexpr std::string_view kNotReceiveAddressText =
    "노드가 이 주소를 이 지갑의 받는 주소로 확인해 주지 않았어요. 보여 드리지 않을게요.";

// An address this wallet receives on (not change, foreign or watch-only),
// with its HD index when the key path gives one; else kNotReceiveAddressText
// or the node call's failure.
Result<std::optional<std::uint64_t>> check_receive_address(const std::string& address);

}  // namespace qs::wallet
