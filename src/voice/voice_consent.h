#pragma once
// The owner's allowances for the outside speech-to-text services
// ("voice-consent.json") and the cancel counter that a withdrawal or a
// cancel raises, so that a transcription under way ends unused.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qs::assistant {

inline constexpr std::string_view kVoiceConsentFile = "voice-consent.json";

// False for a provider other than "openai", "groq" and "google".
bool voice_consent_given(std::string_view provider);
// A grant adds one provider; a withdrawal (allowed false) withdraws all and
// raises the cancel counter first. Failures: "unsupported_provider",
// "storage".
Status set_voice_consent(std::string_view provider, bool allowed);

// Raised by every withdrawal and every cancel; never lowered.
std::atomic<uint64_t>& voice_cancel_generation();

}  // namespace qs::assistant
