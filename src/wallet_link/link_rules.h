#pragma once
// The rules a linked phone's spend request meets before the owner's review
// and approval go on, the running daily sum of a link (a rolling 24 hours),
// the small shape tests of phone messages, and the wallet link's lock.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "wallet_link/wallet_link_records.h"

namespace qs::wallet_link {

// Held by every wallet-link command that changes the state, relay and node
// waits included, so load-change-save cycles never interleave and the link
// key is never made twice.
std::mutex& wallet_link_lock();

// The data home's "wallet-link" state lives under this home.
std::filesystem::path link_home();

// Unix milliseconds, 0 before 1970.
int64_t link_now_ms();

uint64_t add_saturating(uint64_t a, uint64_t b);

// Spends of the link within the 24 hours before now (strictly), plus the
// amount and fee of its requests still "sending" or "unknown" without a
// spend entry; `leave_out` is not counted.
uint64_t spent_today(const WalletLinkState& state, std::string_view link_id, int64_t now_ms,
                     std::string_view leave_out);

struct CheckedRequest {
  Req req;
  Link link;
};
// The request may be paid now with `fee`: pending, its link standing, not
// expired, and today's sum with it and the fee within the link's limit.
Result<CheckedRequest> check_spend_request(const WalletLinkState& state, const std::string& id, int64_t now_ms,
                                           uint64_t fee);

// 26 to 35 base58 characters starting with "R"; no checksum test.
bool looks_like_rvn_address(std::string_view text);
// Every element a text that looks like an address (an empty list passes).
bool all_rvn_addresses(const Json& values);
// The first tag that is an array whose first element is the text "p".
const Json* first_p_tag(const Json& tags);

// Pending requests of the link become refused "revoked", without a result.
void refuse_link_requests(WalletLinkState& state, std::string_view link_id);

// 1 to 18 digits, no leading zero: the amounts of phone requests.
std::optional<uint64_t> parse_sats_text(std::string_view text);
// "1,000.5" style RVN amounts: up to 11 integer digits, up to 8 decimals.
std::optional<uint64_t> parse_rvn_amount(std::string_view text);
// Trimmed, control characters dropped, at most 40 characters; `fallback`
// when nothing remains.
std::string clean_link_name(std::string_view text, std::string_view fallback);

}  // namespace qs::wallet_link
