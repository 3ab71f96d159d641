#pragma once
// Reading an HTTP Digest authentication challenge (WWW-Authenticate).
#include <optional>
#include <string>
#include <string_view>

namespace qs {

// The value of `name=` in a Digest challenge, quotes skipped, up to the
// next comma or quote.
std::optional<std::string> digest_param(std::string_view challenge, std::string_view name);

}  // namespace qs
