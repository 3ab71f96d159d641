#pragma once
// One parameter of an authentication challenge as the door's device sends
// it: the first Digest challenge (or the parameters before any scheme) that
// has it, read by the program's challenge reader.
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "net/digest_challenge.h"

namespace qs::test {

inline std::optional<std::string> digest_param(std::string_view challenge, std::string_view name) {
  for (const AuthChallenge& c : auth_challenges(challenge)) {
    if (!c.scheme.empty() && !iequals_ascii(c.scheme, "Digest")) continue;
    if (auto v = c.param(name)) return v;
  }
  return std::nullopt;
}

}  // namespace qs::test
