#pragma once
// Reading HTTP authentication challenges (WWW-Authenticate) as RFC 7235 and
// RFC 7616 write them: one header value may carry several challenges, each
// a scheme and its parameters; parameter names compare without regard to
// case, and a quoted value keeps its commas and loses its escapes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs {

struct AuthChallenge {
  std::string scheme;                                       // as sent; empty for parameters before any scheme
  std::vector<std::pair<std::string, std::string>> params;  // names as sent, values unquoted
  // The first parameter of that name, compared without regard to case.
  std::optional<std::string> param(std::string_view name) const;
};

// The challenges of a header value, in order; several WWW-Authenticate
// headers read the same joined by ", ". Never fails: what cannot be read
// is passed over up to the next comma.
std::vector<AuthChallenge> auth_challenges(std::string_view header);

// A quoted string for a header parameter: '"' and '\' escaped.
std::string http_quoted(std::string_view value);

}  // namespace qs
