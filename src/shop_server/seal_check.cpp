/*
 * Decides whether an opened sealed request may run, and records its nonce in memory and on disk
 * before it does. admit_sealed_request drives the sequence: under the cache's lock it runs
 * check_sealed_request, which adds the nonce on success, and copies the cache; after that lock is
 * released it writes the copy out. An empty verdict means admitted, so a refusal at one step
 * passes through the later ones unchanged.
 */
#include "shop_server/seal_check.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/files.h"
#include "base/json.h"
#include "home/paths.h"

namespace qs::shop_server {
namespace {

// Counts the whole path, query included.
constexpr size_t kSealPathMax = 512;

// Matched exactly, with no prefix rule, so a path below a listed one needs its own entry, as
// "/api/admin/machine/start" has.
constexpr std::string_view kSealableRoutes[] = {
    // owner
    "/api/admin/ai", "/api/admin/shop", "/api/admin/issue", "/api/admin/state", "/api/admin/states",
    "/api/admin/status", "/api/admin/assets", "/api/admin/backup", "/api/admin/orders", "/api/admin/machine",
    "/api/admin/machine/start", "/api/admin/publish",
    // staff
    "/api/staff/refund", "/api/staff/refund/limits",
    // door scanner
    "/api/scan/in", "/api/scan/check", "/api/scan/member", "/api/scan/member-info", "/api/scan/member-memo",
    "/api/scan/member-groups", "/api/scan/member-policy", "/api/scan/member-search",
    // other
    "/api/owner-ask", "/api/keepphoto", "/api/ai-status", "/api/nostr/publish"};

// Checks and saves of sealed requests, one at a time, so every save writes
// the cache exactly as its own check left it. Taken before the cache's lock.
std::mutex sealcheck_admit_mu;

// now - then, saturating at the ends of the signed 64-bit range.
int64_t sealcheck_age(int64_t now, int64_t then) {
  int64_t age;
  // The difference overflows upwards only when `then` is negative, so such an entry reads as
  // oldest and is pruned; the other way it reads as newest and is kept.
  if (__builtin_sub_overflow(now, then, &age))
    return then < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return age;
}

// Subtracting as unsigned gives the exact distance even between the two ends of the signed range,
// where a signed difference would overflow.
uint64_t sealcheck_distance(int64_t a, int64_t b) {
  return a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b) : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

}  // namespace

bool sealable_path(std::string_view path) {
  if (path.empty() || path.size() > kSealPathMax || path.front() != '/') return false;
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b > 0x7E || c == '#') return false;
  }
  const std::string_view route = path.substr(0, path.find('?'));
  for (std::string_view r : kSealableRoutes)
    if (r == route) return true;
  return false;
}

size_t seal_replay_share(std::string_view role) {
  return role == "owner" ? kSealReplayOwnerShare : kSealReplayRoleShare;
}

SealVerdict check_sealed_request(const OpenedSealedRequest& request, int64_t now, SealReplayCache& cache) {
  if (!sealable_path(request.path)) return kSealPath;
  // A distance of exactly 300 s still passes.
  if (sealcheck_distance(request.ts, now) > static_cast<uint64_t>(kSealClockWindow)) return kSealClock;
  // Pruning comes first so expired nonces take no room in the counts below. A request stamped 300
  // s ahead passes the clock until 600 s after its admission, and its nonce is still held at
  // exactly 600.
  std::erase_if(cache, [now](const auto& e) { return sealcheck_age(now, e.second.at) > kSealReplayKeep; });
  if (cache.contains(request.nonce)) return kSealReplay;
  const auto own = std::count_if(cache.begin(), cache.end(), [&](const auto& e) { return e.second.role == request.role; });
  if (static_cast<size_t>(own) >= seal_replay_share(request.role)) return kSealBusy;
  if (cache.size() >= kSealReplayMax) return kSealBusy;
  cache.emplace(request.nonce, SealSeen{now, request.role});
  return std::nullopt;
}

// For example {"a":[1000,"owner"],"b":990}, where "b" has an empty role.
std::string seal_replay_text(const SealReplayCache& cache) {
  std::string out;
  out.reserve(128);
  out += '{';
  bool first = true;
  for (const auto& [nonce, seen] : cache) {
    if (!first) out += ',';
    first = false;
    json_write_to(out, Json(nonce));
    out += ':';
    // With its role, so the role's share still holds after a restart.
    if (seen.role.empty()) {
      out += std::to_string(seen.at);
      continue;
    }
    out += '[';
    out += std::to_string(seen.at);
    out += ',';
    json_write_to(out, Json(seen.role));
    out += ']';
  }
  out += '}';
  return out;
}

SealVerdict save_seal_replay_cache(const SealVerdict& verdict, const SealReplayCache& cache) {
  if (verdict) return verdict;
  std::string text;
  try {
    text = seal_replay_text(cache);
  } catch (const std::exception&) {
    return kSealStorage;
  }
  // After a failed write the nonce is still in the cache, so resending the same request gets
  // SEAL_REPLAY while it is kept.
  if (!write_file_atomic(app_home_path(kSealReplayFile), text, {.owner_only = true})) return kSealStorage;
  return std::nullopt;
}

SealVerdict admit_sealed_request(const ServerState& state, const OpenedSealedRequest& request, int64_t now) {
  std::lock_guard admit(sealcheck_admit_mu);
  SealReplayCache copy;
  SealVerdict verdict = state.seal_replay->with([&](SealReplayCache& cache) -> SealVerdict {
    // Tested before the check, whose pruning could erase this marker entry; while it is present
    // every request is refused.
    if (cache.contains(std::string(kReplayStorageError))) return kSealStorage;
    SealVerdict v = check_sealed_request(request, now, cache);
    if (!v) copy = cache;
    return v;
  });
  return save_seal_replay_cache(verdict, copy);
}

}  // namespace qs::shop_server
