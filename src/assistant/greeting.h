#pragma once
// One warm greeting sentence written by the owner's provider from the day's
// local facts, only after the consent was reviewed, with only what it
// allows, and within fifteen seconds or not at all. Blocking: run it on the
// blocking pool.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "assistant/consent_audit.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::assistant {

inline constexpr std::chrono::milliseconds kGreetingLimit{15'000};
inline constexpr size_t kGreetingChars = 100;
extern const std::string_view kGreetingPrompt;
inline constexpr std::string_view kFixedGreetingText = "정해진 인사를 사용해요.";

// "wallet", then (when open) the balance, sales and orders the consent
// allows, the node and the backups.
Json greeting_summary(const Json& day, const Consent& consent);

Result<std::string> tavik_greeting(std::string_view provider, int64_t tz, std::chrono::milliseconds limit);

}  // namespace qs::assistant
