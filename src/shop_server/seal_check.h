#pragma once
// Whether an opened sealed request may run: its path is one of the routes
// a phone may seal, its clock is within 300 s of ours, and its nonce is new.
// Accepted nonces are kept 600 s (at most 4096 of them) in the state's
// replay cache and on disk in "shop-seal-replay.json" (0600), so a restart
// does not open a window for replays.
//
// Each role's token has its own share of the cache (owner 2048, staff 1024,
// scanner 1024): a phone that fills its share meets SEAL_BUSY itself and
// leaves the other roles their room. The owner's page asks every few
// seconds, hence its larger share. The file keeps each nonce's role
// ([seen, role]), so the shares hold across restarts; a bare time written by
// an earlier version carries no role and counts only towards the whole.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_status.h"
#include "shop_server/seal_open.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

inline constexpr int64_t kSealClockWindow = 300;
inline constexpr int64_t kSealReplayKeep = 600;
inline constexpr size_t kSealReplayMax = 4096;
inline constexpr size_t kSealReplayOwnerShare = 2048;
inline constexpr size_t kSealReplayRoleShare = 1024;
inline constexpr std::string_view kSealReplayFile = "shop-seal-replay.json";

// A refusal: the status and the code the sealed answer carries.
struct SealRefusal {
  HttpStatus status = HttpStatus::ok;
  std::string_view code;
  bool operator==(const SealRefusal&) const = default;
};
// Nothing: admitted.
using SealVerdict = std::optional<SealRefusal>;

inline constexpr SealRefusal kSealPath{HttpStatus::not_found, "SEAL_PATH"};
inline constexpr SealRefusal kSealClock{HttpStatus::unauthorized, "SEAL_CLOCK"};
inline constexpr SealRefusal kSealReplay{HttpStatus::conflict, "SEAL_REPLAY"};
inline constexpr SealRefusal kSealBusy{HttpStatus::too_many_requests, "SEAL_BUSY"};
inline constexpr SealRefusal kSealStorage{HttpStatus::unavailable, "SEAL_STORAGE"};

// The share of the cache that the role's nonces may take.
size_t seal_replay_share(std::string_view role);

// The path (query cut off) is one a phone may seal; it must also be
// printable ASCII without spaces or "#", 1 to 512 bytes, starting "/".
bool sealable_path(std::string_view path);

// Path, clock, pruning, replay, room (the whole cache, then the request's
// role's share); on success the nonce is added with the time `now` and the
// role. The caller holds the cache's lock.
SealVerdict check_sealed_request(const OpenedSealedRequest& request, int64_t now, SealReplayCache& cache);

// After a success, writes the whole cache to the replay file; a write that
// fails gives SEAL_STORAGE (the nonce stays in memory). A refusal passes
// through and nothing is written.
SealVerdict save_seal_replay_cache(const SealVerdict& verdict, const SealReplayCache& cache);

// The replay file's text: one compact object of nonce → seconds (the roles
// stay in memory).
std::string seal_replay_text(const SealReplayCache& cache);

// The whole admission on the state's cache: the failed state, the check at
// `now`, then the save. Checks and saves run one at a time; the cache's own
// lock is held for the check and the copy only, never for the file write.
SealVerdict admit_sealed_request(const ServerState& state, const OpenedSealedRequest& request, int64_t now);

}  // namespace qs::shop_server
