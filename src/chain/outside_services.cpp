/*
 * Holds the two service base addresses in one process-wide Settings object behind a mutex, and
 * cuts the host name out of an address. Getters hand out copies made under the lock, so a caller's
 * text stays valid when another thread sets a new one.
 */
#include "chain/outside_services.h"

#include <mutex>

#include "base/never_destroyed.h"

namespace qs::chain {
namespace {

struct Settings {
  std::mutex mu;
  std::string explorer{kDefaultPublicExplorerBase};
  std::string attack_cost{kDefaultAttackCostBase};
};

// Hands out the object without locking it; callers take mu before they touch a text.
Settings& settings() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Settings> s;
  return *s;
}

}  // namespace

std::string public_explorer_base() {
  std::lock_guard lock(settings().mu);
  return settings().explorer;
}

void set_public_explorer_base(std::string base) {
  std::lock_guard lock(settings().mu);
  settings().explorer = std::move(base);
}

std::string attack_cost_service_base() {
  std::lock_guard lock(settings().mu);
  return settings().attack_cost;
}

void set_attack_cost_service_base(std::string base) {
  std::lock_guard lock(settings().mu);
  settings().attack_cost = std::move(base);
}

std::string url_host_name(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path is cut off before the search for '@', so an '@' in a path or query is not taken for
  // user information. "u@h:80/p@q" becomes "u@h:80", then "h:80", then "h".
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // An unclosed bracket gives an empty name: find answers npos, and npos + 1 wraps to 0.
  if (!url.empty() && url.front() == '[') return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

}  // namespace qs::chain
