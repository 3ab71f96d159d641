/*
 * Holds the drafted transactions in one mutex-guarded map, in memory only, so they are gone when
 * the process ends. The lock covers a single map access per call: a lookup followed by a forget is
 * two steps, and another thread may replace the draft in between.
 */
#include "wallet_link/review_cache.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/never_destroyed.h"

namespace qs::wallet_link {

namespace {

struct ReviewCache {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, DraftedPayment> drafts;
};

ReviewCache& review_cache() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<ReviewCache> cache;
  return *cache;
}

}  // namespace

void keep_review(const std::filesystem::path& home, const std::string& id, DraftedPayment draft) {
  ReviewCache& c = review_cache();
  std::lock_guard lock(c.lock);
  // Reviewing the same request again replaces its earlier draft, fingerprint included.
  c.drafts[{home.string(), id}] = std::move(draft);
}

std::optional<DraftedPayment> reviewed(const std::filesystem::path& home, const std::string& id) {
  ReviewCache& c = review_cache();
  std::lock_guard lock(c.lock);
  const auto it = c.drafts.find({home.string(), id});
  if (it == c.drafts.end()) return std::nullopt;
  // Copied while the lock is held, so a later keep or forget can't change the caller's draft.
  return it->second;
}

void forget_review(const std::filesystem::path& home, const std::string& id) {
  ReviewCache& c = review_cache();
  std::lock_guard lock(c.lock);
  c.drafts.erase({home.string(), id});
}

}  // namespace qs::wallet_link
