#pragma once
// The wallet link's one file, "state.json" in the folder "wallet-link": the
// linked phones, their spending requests and what was counted against their
// daily limits. Times are Unix milliseconds except `last_fetch` (seconds);
// amounts are satoshi. The file is written indented, every key present,
// maps in byte order of their keys, and owner-only: it names the phones
// that may spend from this wallet.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::wallet_link {

// One linked phone wallet; revoked links stay in the list.
struct Link {
  std::string link_id;
  std::string phone_key;  // 64 hex digits; signs the phone's messages
  std::vector<std::string> phone_addresses;
  std::string name;  // "내 폰" when none was given
  uint64_t daily_sats = 0;
  int64_t created = 0;
  bool revoked = false;
  std::optional<int64_t> revoked_at;
  std::optional<Json> revoke_out;  // the revocation message until published
};
const RecordForm<Link>& record_form(Tag<Link>);

// One spending request from a linked phone.
struct Req {
  std::string link_id;
  std::string kind;  // "send", "fill", "refused"
  std::string to;
  uint64_t sats = 0;
  int64_t created = 0;  // the phone's clock
  int64_t expires = 0;  // the phone's clock
  int64_t received = 0;
  std::string status;  // "pending", "sending", "sent", "unknown", "refused"
  std::optional<std::string> txid;
  std::optional<std::string> refused;  // "refused", "revoked", "expired", "future", "daily-limit", "not-sent"
  std::optional<Json> result;          // the outcome message for the phone
  bool result_published = false;
  uint64_t fee = 0;
  std::optional<Json> seen_out;  // the receipt message until published
};
const RecordForm<Req>& record_form(Tag<Req>);

// An amount counted against a link's daily limit: the request's sats plus
// its fee, held at the largest u64 when the sum overflows.
struct Spend {
  std::string link_id;
  int64_t at = 0;
  uint64_t sats = 0;
};
const RecordForm<Spend>& record_form(Tag<Spend>);

// The whole file. Every key is defaulted: "{}" is the empty state.
struct WalletLinkState {
  std::vector<Link> links;              // in the order linked
  std::map<std::string, Req> requests;  // by request id
  std::map<std::string, int64_t> seen;  // request id -> first handled
  std::map<std::string, Spend> spends;  // by request id
  std::map<std::string, int64_t> wraps;  // relay event id -> received
  int64_t last_fetch = 0;                // Unix seconds
  // link id -> (phone key, arrival) of a signed revocation for a link that
  // does not exist (yet)
  std::map<std::string, std::pair<std::string, int64_t>> orphan_revokes;
};
const RecordForm<WalletLinkState>& record_form(Tag<WalletLinkState>);

inline constexpr std::string_view kStateUnreadable = "연결 기록을 읽지 못했어요.";
inline constexpr std::string_view kStateDamaged = "연결 기록이 깨져 있어요. 덮어쓰지 않고 멈췄어요.";

// The file's text and back.
std::string write_wallet_link_state(const WalletLinkState& state);
Result<WalletLinkState> read_wallet_link_state(std::string_view text);

// "<home>/wallet-link/state.json".
std::filesystem::path wallet_link_state_path(const std::filesystem::path& home);

// A missing file is the empty state. A file that cannot be read fails with
// kStateUnreadable, one that does not read as the state with kStateDamaged:
// the caller stops and never writes an empty state over it.
Result<WalletLinkState> load_wallet_link_state(const std::filesystem::path& home);

// Replaces the file whole, owner-only; failures are the file writer's texts.
Status save_wallet_link_state(const std::filesystem::path& home, const WalletLinkState& state);

}  // namespace qs::wallet_link
