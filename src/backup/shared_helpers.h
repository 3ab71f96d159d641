#pragma once
// Small helpers other parts of the program use beside the wallet-file
// code: an attribute escape and the redirect rule of an https-only client.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::backup {

enum class RedirectStep { follow, stop };
// One redirect of a request: with `https_only`, a target whose scheme is
// not exactly "https" fails with "insecure-redirect"; after `limit`
// followed redirects the next is not followed; otherwise it is.
Result<RedirectStep> https_only_redirect_rule(bool https_only, std::string_view target,
                                              const std::vector<std::string>& followed, std::size_t limit = 5);

}  // namespace qs::backup
