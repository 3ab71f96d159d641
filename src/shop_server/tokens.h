#pragma once
// Connection tokens of the owner's, staff's and scanner's phones: one
// "tokens.json" in the data home (0600, pretty JSON, members owner,
// expires_at, staff, scanner), one 30-day life for all three, and the
// desk commands that renew, end or rotate them. The file is always written
// before memory changes, so memory never holds a set the file does not.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

inline constexpr int64_t kTokenLifeSeconds = 2'592'000;

struct TokenSet {
  std::string owner;
  std::map<std::string, std::string> roles;  // "staff", "scanner"
  int64_t expires_at = 0;
};

// 32 secure random bytes as 64 lower-case hex digits; empty when all 32
// came out zero (such a token fails the 32-byte rule at the next start).
std::string random_token_hex();

// Now plus the token life, saturating; 2,592,000 when the clock reads before 1970.
int64_t token_expiry_from(int64_t now);

// The usable token set of "tokens.json", or nothing (missing, unreadable,
// not JSON, expires_at not a future integer, a token under 32 bytes). Never writes.
std::optional<TokenSet> load_tokens_file();
// "expires_at" of "tokens.json" when it is a non-negative integer.
std::optional<int64_t> read_tokens_expiry();
Status save_tokens(const std::string& owner, const std::map<std::string, std::string>& roles, int64_t expires_at);
// The start's tokens into `state`: the file's when usable, else a fresh set
// saved at once (a failed save is not reported: the fresh owner token works
// in memory only and the rest comes from what the file then holds). A file
// that is there but cannot be read keeps the tokens the phones hold: it is
// not written over, the state answers with fresh tokens in memory, and the
// file is read again, later and later, until its tokens take their place.
void load_start_tokens(const ServerState& state);

// True while now is before expires_at.
bool tokens_unexpired(const ServerState& state);

// Replaces all three tokens when the set has expired; true when it did.
Result<bool> renew_tokens_if_expired(const ServerState& state);

struct PhonesLoggedOut {
  bool done = true;
  std::string message;
  std::string next;
};
const RecordForm<PhonesLoggedOut>& record_form(Tag<PhonesLoggedOut>);
Result<PhonesLoggedOut> logout_all_phones(const ServerState& state);
Status rotate_role_token(const ServerState& state, const std::string& role);
bool remote_admin_get(const ServerState& state);
struct RemoteAdmin {
  bool on = false;
  std::string note;
};
const RecordForm<RemoteAdmin>& record_form(Tag<RemoteAdmin>);
RemoteAdmin remote_admin_set(const ServerState& state, bool on);

}  // namespace qs::shop_server
