/*
 * Judges one redirect, testing the scheme before the count, so a non-https target fails even at
 * the limit.
 */
#include "backup/shared_helpers.h"

namespace qs::backup {

Result<RedirectStep> https_only_redirect_rule(bool https_only, std::string_view target,
                                              const std::vector<std::string>& followed, std::size_t limit) {
  if (https_only) {
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || target.substr(0, colon) != "https") return fail("insecure-redirect");
  }
  // With a limit of 5, the sixth redirect stops.
  if (followed.size() >= limit) return RedirectStep::stop;
  return RedirectStep::follow;
}

}  // namespace qs::backup
