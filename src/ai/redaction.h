#pragma once
// Hides the API key of a call in every text that leaves it: the key, and its
// first and last eight characters (providers echo truncated keys), become
// "[키 가림]".
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::ai {

inline constexpr std::string_view kKeyMask = "[키 가림]";

std::string redact_api_key(std::string_view text, std::string_view key);
// Every string value at any depth; member names stay as they are.
void redact_json_strings(Json& value, std::string_view key);

}  // namespace qs::ai
