#pragma once
// Small helpers other parts of the program use beside the wallet-file
// code: an attribute escape, the redirect rule of an https-only client,
// the companion window's settings failure text, and a capped length.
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

// The one text for any failure of a companion-window settings change.
template <class Failure>
std::string companion_settings_error(Failure&&) {
  return "타빅 창 설정을 적용하지 못했어요.";
}

// The list's length, at most 3; the list is released.
template <class T>
std::size_t len_capped_at_three(std::vector<T> list) {
  return std::min<std::size_t>(list.size(), 3);
}

}  // namespace qs::backup
