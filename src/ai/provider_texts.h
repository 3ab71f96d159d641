#pragma once
// Texts that AI replies and settings are checked against: the provider
// names the program knows and the advertising words that suggestions must
// not carry.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace qs::ai {

// The seven provider ids, in the order every walk over them takes.
inline constexpr std::string_view kProviderNames[] = {"anthropic", "openai", "google", "groq",
                                                      "xai",       "meta",   "custom"};
// One of kProviderNames, byte for byte.
bool is_provider_name(std::string_view text);
// True when the (trimmed) key carries another provider's published key
// prefix; never for "custom".
bool key_for_other_provider(std::string_view provider_id, std::string_view key);
// True when the text holds one of the advertising words anywhere.
bool has_marketing_word(std::string_view text);

}  // namespace qs::ai
